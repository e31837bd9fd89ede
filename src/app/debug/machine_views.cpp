/*
 * Builds the debugger's dock views of the chip and keeps them in step with the DebugController.
 * The constructor makes each table or list once and registers it as a hidden dock with its own
 * menu entry. Rebuild then refills the rows that depend on the loaded program, and Refresh rereads
 * every cell through the LocationCell callbacks each ValueTable holds. The watched names live in
 * watch_names_: AddWatch, RemoveWatch, SetWatchNames and edits typed into 监视 change that list
 * first, and Rebuild redraws 监视 from it. The call stack list is rebuilt from the session's frames
 * on every Refresh.
 */
#include "app/debug/machine_views.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/debug/watch_value.h"
#include "editor/qt/editor_widget.h"
#include "sim/names.h"

namespace qel::app::debug {

namespace {

// Gives value in upper-case hex, zero-padded to digits places, with an H suffix: Hex(0x3A, 4)
// gives "003AH". A longer number is not cut to digits.
QString Hex(std::int64_t value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0') + u'H';
}

}  // namespace

// The Build calls must run before the connect loop, which uses the table pointers they set, and
// before the tab grouping, which finds docks by the titles AddDock stored as object names.
MachineViews::MachineViews(DebugController& controller, QMainWindow& window, QMenu* view_menu)
    : QObject(&window), controller_(controller), window_(window), view_menu_(view_menu) {
    BuildRegisters();
    BuildInternalRam();
    BuildSfrs();
    BuildBits();
    BuildExternalRam();
    BuildWatch();
    BuildCallStack();
    // An edit in one view changes the chip: every view, and the board, read it again.
    for (ValueTable* table : {registers_, iram_, sfrs_, bits_, xram_, watch_}) {
        connect(table, &ValueTable::ValueEdited, &controller_,
                &DebugController::NoteMachineChanged);
        connect(table, &ValueTable::InputRefused, this, &MachineViews::InputRefused);
    }
    // The registers, SFRs and bits share one place as tabs, and so do the two memories;
    // the user can tear them apart.
    window_.tabifyDockWidget(Dock(QStringLiteral("寄存器")),
                             Dock(QStringLiteral("特殊功能寄存器")));
    // Tabbing 位 onto 特殊功能寄存器, which is already tabbed onto 寄存器, puts all three docks in one tab
    // group.
    window_.tabifyDockWidget(Dock(QStringLiteral("特殊功能寄存器")), Dock(QStringLiteral("位")));
    window_.tabifyDockWidget(Dock(QStringLiteral("内部RAM")), Dock(QStringLiteral("外部RAM")));
}

// The title is also the dock's object name, which Dock() searches by, so every title must be
// distinct. The dock starts hidden; ShowAll shows it.
QDockWidget* MachineViews::AddDock(const QString& title, QWidget* content,
                                   Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, &window_);
    dock->setObjectName(title);
    dock->setWidget(content);
    // A view gets the focus only when the user clicks into it.
    dock->setFocusPolicy(Qt::NoFocus);
    dock->setProperty(kKeepsFocusProperty, true);
    content->setFocusPolicy(Qt::ClickFocus);
    window_.addDockWidget(area, dock);
    dock->hide();
    if (view_menu_ != nullptr) {
        // The separator goes in only before the first dock's entry, so the view entries sit
        // together below one divider.
        if (docks_.empty()) view_menu_->addSeparator();
        QAction* show = view_menu_->addAction(title);
        show->setObjectName(title + QStringLiteral("菜单"));
        // With dock as the context object, the connection ends when the dock is destroyed. raise()
        // brings a tabbed dock to the front of its group.
        connect(show, &QAction::triggered, dock, [dock] {
            dock->show();
            dock->raise();
        });
    }
    docks_.push_back(dock);
    return dock;
}

// Linear search by object name; an unknown title gives nullptr.
QDockWidget* MachineViews::Dock(const QString& title) const {
    for (QDockWidget* dock : docks_) {
        if (dock->objectName() == title) return dock;
    }
    return nullptr;
}

void MachineViews::ShowAll() {
    // Showing docks can move the focus, so the widget that had it is remembered here and given the
    // focus back afterwards.
    QWidget* focus = window_.focusWidget();
    for (QDockWidget* dock : docks_) dock->show();
    // These two are raised so that their tabs are the ones on top of their groups.
    Dock(QStringLiteral("寄存器"))->raise();
    Dock(QStringLiteral("内部RAM"))->raise();
    if (focus != nullptr && window_.focusWidget() != focus) focus->setFocus(Qt::OtherFocusReason);
}

// The rows are fixed and do not depend on the program: A, B, PSW with its flag bits, SP, DPTR, PC
// and R0 to R7. Each value cell reads and writes the chip through LocationCell.
void MachineViews::BuildRegisters() {
    registers_ = new ValueTable(0, 2, nullptr);
    registers_->setObjectName(QStringLiteral("寄存器表"));
    registers_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("值")});
    using sim::ViewLocation;
    std::vector<std::pair<QString, ValueCell>> rows;
    rows.emplace_back(QStringLiteral("A"), LocationCell(controller_, ViewLocation::A));
    rows.emplace_back(QStringLiteral("B"), LocationCell(controller_, ViewLocation::B));
    rows.emplace_back(QStringLiteral("PSW"), LocationCell(controller_, ViewLocation::Psw));
    // P among them is the parity of A: the chip computes it, the cell is read only.
    // PSW's named bits from CY down to P, each by its first name.
    const auto bits = sim::BitNames();
    for (auto flag = bits.rbegin(); flag != bits.rend(); ++flag) {
        // Clearing the three bit-number bits of a bit address leaves the byte address of its
        // bit-addressable SFR, so only PSW's bits pass.
        if ((flag->Address & 0xF8) != sim::sfr::PSW) continue;
        rows.emplace_back(
            QStringLiteral("  ") +
                QString::fromUtf8(flag->Name.data(), static_cast<qsizetype>(flag->Name.size())),
            LocationCell(controller_, ViewLocation::Bit, flag->Address));
    }
    rows.emplace_back(QStringLiteral("SP"), LocationCell(controller_, ViewLocation::Sp));
    rows.emplace_back(QStringLiteral("DPTR"), LocationCell(controller_, ViewLocation::Dptr));
    rows.emplace_back(QStringLiteral("PC"), LocationCell(controller_, ViewLocation::Pc));
    for (int n = 0; n < 8; ++n) {
        rows.emplace_back(
            QStringLiteral("R%1").arg(n),
            LocationCell(controller_, ViewLocation::R, static_cast<std::uint32_t>(n)));
    }
    // The row count is set once from the list, then each row gets its name label in column 0 and
    // its live cell in column 1.
    registers_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        registers_->SetLabel(r, 0, rows[static_cast<std::size_t>(r)].first);
        registers_->SetCell(r, 1, rows[static_cast<std::size_t>(r)].second);
    }
    AddDock(QStringLiteral("寄存器"), registers_, Qt::RightDockWidgetArea);
}

void MachineViews::BuildInternalRam() {
    // Column 0 holds the row's address, columns 1 to 16 the bytes, and column 17 the names
    // declared in that row. RebuildInternalRam sets the real row count, since the size comes from
    // the machine.
    iram_ = new ValueTable(16, 18, nullptr);
    iram_->setObjectName(QStringLiteral("内部RAM表"));
    QStringList headers{QString()};
    for (int c = 0; c < 16; ++c) headers << QString::number(c, 16).toUpper();
    headers << QStringLiteral("名称");
    iram_->setHorizontalHeaderLabels(headers);
    AddDock(QStringLiteral("内部RAM"), iram_, Qt::BottomDockWidgetArea);
}

void MachineViews::BuildSfrs() {
    sfrs_ = new ValueTable(0, 4, nullptr);
    sfrs_->setObjectName(QStringLiteral("特殊功能寄存器表"));
    sfrs_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址"),
                                      QStringLiteral("值"), QStringLiteral("位 7..0")});
    AddDock(QStringLiteral("特殊功能寄存器"), sfrs_, Qt::RightDockWidgetArea);
}

void MachineViews::BuildBits() {
    bits_ = new ValueTable(0, 3, nullptr);
    bits_->setObjectName(QStringLiteral("位表"));
    bits_->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("地址"), QStringLiteral("值")});
    AddDock(QStringLiteral("位"), bits_, Qt::RightDockWidgetArea);
}

void MachineViews::BuildExternalRam() {
    // An address box stands above a 16 by 16 grid, 256 bytes from xram_base_.
    auto* box = new QWidget;
    xram_address_ = new QLineEdit(QStringLiteral("0000"), box);
    xram_address_->setObjectName(QStringLiteral("外部RAM地址框"));
    xram_address_->setPlaceholderText(QStringLiteral("地址 (十六进制)"));
    xram_ = new ValueTable(16, 17, box);
    xram_->setObjectName(QStringLiteral("外部RAM表"));
    QStringList headers{QString()};
    for (int c = 0; c < 16; ++c) headers << QString::number(c, 16).toUpper();
    xram_->setHorizontalHeaderLabels(headers);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(xram_address_);
    layout->addWidget(xram_);
    // Recreates every cell for the current base. Row addresses wrap at 64K: with base FFF0H, row 1
    // is (FFF0H + 16) & FFFFH = 0000H. Because the base is a multiple of 16, row_address + c never
    // runs past its row.
    auto fill = [this] {
        xram_->ClearCells(16);
        for (int r = 0; r < 16; ++r) {
            const int row_address = (xram_base_ + r * 16) & 0xFFFF;
            xram_->SetLabel(r, 0, Hex(row_address, 4));
            for (int c = 0; c < 16; ++c) {
                const auto a = static_cast<std::uint16_t>(row_address + c);
                xram_->SetCell(r, c + 1, LocationCell(controller_, sim::ViewLocation::Xram, a));
            }
        }
        // Passing false makes the new cells show their values without any change highlighting.
        xram_->Refresh(false);
    };
    connect(xram_address_, &QLineEdit::editingFinished, this, [this, fill] {
        // With 4 digits, ParseCellValue takes 0 to FFFFH. On bad input the box shows the old base
        // again and the reason goes out through InputRefused.
        const auto address = ParseCellValue(xram_address_->text(), 4);
        if (!address) {
            emit InputRefused(QStringLiteral("地址 ") + CellValueProblem(xram_address_->text(), 4));
            xram_address_->setText(Hex(xram_base_, 4));
            return;
        }
        // The base is rounded down to a multiple of 16: typing 1234H shows rows from 1230H.
        xram_base_ = *address & 0xFFF0;
        fill();
    });
    fill();
    AddDock(QStringLiteral("外部RAM"), box, Qt::BottomDockWidgetArea);
}

void MachineViews::BuildWatch() {
    // 监视 starts with one empty row. A plain QTableWidgetItem is editable, so the user can type a
    // name into column 0. ValueTable's own handler also sees that edit, but column 0 has no value
    // slot, so it ignores it.
    watch_ = new ValueTable(1, 3, nullptr);
    watch_->setObjectName(QStringLiteral("监视表"));
    watch_->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("值"), QStringLiteral("说明")});
    watch_->setItem(0, 0, new QTableWidgetItem);
    connect(watch_, &QTableWidget::itemChanged, this, &MachineViews::OnWatchNameEdited);
    // Lets eventFilter catch the Delete key on this table.
    watch_->installEventFilter(this);
    watch_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(watch_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = watch_->rowAt(at.y());
        // Only rows that hold a name get the menu. The trailing empty row does not, and neither
        // does blank space, where rowAt gives -1.
        if (row < 0 || row >= watch_names_.size()) return;
        QMenu menu(watch_);
        QAction* remove = menu.addAction(QStringLiteral("删除"));
        remove->setObjectName(QStringLiteral("删除监视"));
        // row is captured when the menu opens. menu.exec is modal, so the list cannot change
        // before the action runs.
        connect(remove, &QAction::triggered, this, [this, row] { RemoveWatch(row); });
        menu.exec(watch_->viewport()->mapToGlobal(at));
    });
    AddDock(QStringLiteral("监视"), watch_, Qt::BottomDockWidgetArea);
}

void MachineViews::RemoveWatch(int row) {
    // An out-of-range row is ignored.
    if (row < 0 || row >= watch_names_.size()) return;
    watch_names_.removeAt(row);
    Rebuild();
    emit WatchesChanged();
    // The selection stays at the same index, which now holds the next name or the empty add row.
    // With 3 names, removing row 2 leaves 2 names and selects row 2, the empty row.
    watch_->setCurrentCell(std::min<int>(row, static_cast<int>(watch_names_.size())), 0);
}

bool MachineViews::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watch_) return QObject::eventFilter(watched, event);
    // Delete takes a name off the list; it must not reach the window's 删除 command. (While
    // a cell is edited its editor has the key.)
    const bool is_key =
        event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    // Only an unmodified Delete is taken. Every other event goes on to the default filter.
    if (!is_key || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete ||
        static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier) {
        return QObject::eventFilter(watched, event);
    }
    const int row = watch_->currentRow();
    // With no current row, or on the empty add row, Delete is not taken and goes on as usual.
    if (row < 0 || row >= watch_names_.size()) return QObject::eventFilter(watched, event);
    // Accepting the ShortcutOverride keeps the window's shortcut from firing. Only the KeyPress
    // removes the name, so one press removes one name even though both events arrive.
    event->accept();
    if (event->type() == QEvent::KeyPress) RemoveWatch(row);
    return true;
}

void MachineViews::BuildCallStack() {
    call_stack_ = new QListWidget;
    call_stack_->setObjectName(QStringLiteral("调用堆栈列表"));
    call_stack_->setToolTip(QStringLiteral("双击一项, 编辑器显示它所在的行"));
    connect(call_stack_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Items for addresses with no source line carry no line data, so a double-click on them
        // does nothing.
        const QVariant line = item != nullptr ? item->data(Qt::UserRole) : QVariant();
        if (line.isValid()) emit LineChosen(line.toInt());
    });
    AddDock(QStringLiteral("调用堆栈"), call_stack_, Qt::BottomDockWidgetArea);
}

void MachineViews::AddWatch(const QString& name) {
    // Names are stored trimmed and blank ones are dropped. The same name may be watched more than
    // once.
    if (name.trimmed().isEmpty()) return;
    watch_names_ << name.trimmed();
    Rebuild();
    emit WatchesChanged();
}

// Unlike AddWatch, this emits no WatchesChanged.
void MachineViews::SetWatchNames(const QStringList& names) {
    watch_names_.clear();
    for (const QString& name : names) {
        if (!name.trimmed().isEmpty()) watch_names_ << name.trimmed();
    }
    Rebuild();
}

void MachineViews::OnWatchNameEdited(QTableWidgetItem* item) {
    if (item == nullptr || item->column() != 0) return;
    const int row = item->row();
    const QString name = item->text().trimmed();
    // A row inside the list is renamed, or removed if cleared. Text typed into the trailing empty
    // row is appended. Clearing the empty row changes nothing and signals nothing.
    if (row < watch_names_.size()) {
        if (name.isEmpty()) {
            watch_names_.removeAt(row);
        } else {
            watch_names_[row] = name;
        }
    } else if (!name.isEmpty()) {
        watch_names_ << name;
    } else {
        return;
    }
    emit WatchesChanged();
    // Rebuilding replaces the item being edited: do it once the edit is over.
    QMetaObject::invokeMethod(
        this, [this] { Rebuild(); }, Qt::QueuedConnection);
}

void MachineViews::Rebuild() {
    // The tables that depend on the program are filled first. Then 监视 gets one row per name plus
    // the empty row, values are read, and columns are fitted once the texts are in place.
    const Program* program = controller_.Code();
    RebuildInternalRam(program);
    RebuildSfrs(program);
    RebuildBits(program);
    watch_->ClearCells(static_cast<int>(watch_names_.size()) + 1);
    // Filling 监视 and reading the chip again are no edits of the user's.
    const QSignalBlocker blocker(watch_);
    FillWatch();
    Refresh(false);
    for (ValueTable* table : {registers_, iram_, sfrs_, bits_, xram_, watch_}) table->FitColumns();
}

namespace {

// True when a label symbol sits exactly at address; RefreshCallStack uses it to name the routine
// at address 0.
bool HasLabelAt(const Program& program, std::int32_t address) {
    return std::any_of(program.Symbols.begin(), program.Symbols.end(), [address](const auto& s) {
        return s.Kind == SymbolKind::Label && s.Value == address;
    });
}

// The program's names in internal RAM by byte address, each with where it is: byte
// variables and the compiler's $temp ("30H:pattern"), bit variables in the bit-addressable
// bytes ("20H.0:blink"). Only RAM: from 80H on a byte name is an SFR (or an alias of one),
// and so is a bit name.
std::map<int, QStringList> RamNames(const Program* program) {
    std::map<int, QStringList> names;
    if (program == nullptr) return names;
    for (const ProgramSymbol& s : program->Symbols) {
        const QString name = QString::fromStdU16String(s.Name);
        // Symbols without a source line (Line < 0) are skipped unless named $temp. Addresses from
        // 80H up are skipped too.
        const bool own = s.Line >= 0 || s.Name == u"$temp";
        if (!own || s.Value < 0 || s.Value >= 0x80) continue;
        if (s.Kind == SymbolKind::Byte) {
            const int a = static_cast<int>(s.Value);
            names[a] << Hex(a, 2) + u':' + name;
        } else if (s.Kind == SymbolKind::Bit && s.Line >= 0) {
            // A bit variable's value is a bit address below 80H, kept in byte 20H + value / 8 at
            // bit value % 8: bit 0BH is shown as 21H.3.
            const int a = 0x20 + static_cast<int>(s.Value) / 8;
            names[a] << Hex(a, 2) + u'.' + QString::number(s.Value % 8) + u':' + name;
        }
    }
    return names;
}

// The SFR names, in address order.
std::vector<const ProgramSymbol*> SfrSymbols(const Program* program) {
    std::vector<const ProgramSymbol*> sfrs;
    if (program == nullptr) return sfrs;
    for (const ProgramSymbol& s : program->Symbols) {
        // Only built-in byte names (no source line) from 80H to FFH are listed. The stable sort
        // keeps declaration order among names that share an address.
        if (s.Kind == SymbolKind::Byte && s.Line < 0 && s.Value >= 0x80 && s.Value <= 0xFF) {
            sfrs.push_back(&s);
        }
    }
    std::stable_sort(sfrs.begin(), sfrs.end(),
                     [](auto* a, auto* b) { return a->Value < b->Value; });
    return sfrs;
}

// The bits by name: the user's first, in the order declared; then the built-in ones by
// address.
std::vector<const ProgramSymbol*> BitSymbols(const Program* program) {
    std::vector<const ProgramSymbol*> bits;
    if (program == nullptr) return bits;
    for (const ProgramSymbol& s : program->Symbols) {
        // A second name of one of the chip's bits (C beside CY) is listed under its first.
        const chip::ChipName* row = s.Line < 0 ? chip::Find(s.Name, chip::NameKind::Bit) : nullptr;
        if (row != nullptr && row->SecondName) continue;
        if (s.Kind == SymbolKind::Bit && s.Value >= 0 && s.Value <= 0xFF) bits.push_back(&s);
    }
    std::stable_sort(bits.begin(), bits.end(), [](auto* a, auto* b) {
        // User bits come before built-in ones. Among user bits the comparator returns false, so
        // stable_sort keeps their declared order. Built-in bits go by address.
        if ((a->Line >= 0) != (b->Line >= 0)) return a->Line >= 0;
        return a->Line >= 0 ? false : a->Value < b->Value;
    });
    return bits;
}

// Writes a symbol's name and address into the first two columns of a row; returns the
// address.
std::uint8_t NameRow(ValueTable& table, int row, const ProgramSymbol& symbol) {
    // The value is narrowed to 8 bits; the callers pass only symbols from 0 to FFH.
    const auto address = static_cast<std::uint8_t>(symbol.Value);
    table.SetLabel(row, 0, QString::fromStdU16String(symbol.Name));
    table.SetLabel(row, 1, Hex(address, 2));
    return address;
}

}  // namespace

// 16 bytes a row, with the names declared there.
void MachineViews::RebuildInternalRam(const Program* program) {
    // With no machine, 256 bytes (16 rows) are shown.
    const int iram_size = controller_.Machine() ? controller_.Machine()->IramSize() : 256;
    std::map<int, QStringList> names = RamNames(program);
    iram_->ClearCells(iram_size / 16);
    for (int r = 0; r < iram_size / 16; ++r) {
        iram_->SetLabel(r, 0, Hex(r * 16, 2));
        QStringList row_names;
        for (int c = 0; c < 16; ++c) {
            const auto a = static_cast<std::uint8_t>(r * 16 + c);
            // count is checked first so that operator[] does not add empty entries to the map.
            const QString here = names.count(a) ? names[a].join(QStringLiteral("  ")) : QString();
            if (!here.isEmpty()) row_names << here;
            ValueCell cell = LocationCell(controller_, sim::ViewLocation::Iram, a);
            // Each byte's tooltip lists the names at that byte, and column 17 joins them for the
            // whole row.
            cell.ToolTip = here;
            iram_->SetCell(r, c + 1, cell);
        }
        iram_->SetLabel(r, 17, row_names.join(QStringLiteral("  ")));
    }
}

void MachineViews::RebuildSfrs(const Program* program) {
    const std::vector<const ProgramSymbol*> symbols = SfrSymbols(program);
    sfrs_->ClearCells(static_cast<int>(symbols.size()));
    for (int r = 0; r < static_cast<int>(symbols.size()); ++r) {
        const std::uint8_t a = NameRow(*sfrs_, r, *symbols[static_cast<std::size_t>(r)]);
        // Column 2 shows the register in hex. This copy is made before Binary is set, so only
        // column 3 shows the same location as bits. Both columns are editable when the cell has
        // Set.
        ValueCell cell = LocationCell(controller_, sim::ViewLocation::Sfr, a);
        sfrs_->SetCell(r, 2, cell);
        cell.Binary = true;
        sfrs_->SetCell(r, 3, cell);
    }
}

void MachineViews::RebuildBits(const Program* program) {
    const std::vector<const ProgramSymbol*> symbols = BitSymbols(program);
    bits_->ClearCells(static_cast<int>(symbols.size()));
    for (int r = 0; r < static_cast<int>(symbols.size()); ++r) {
        const std::uint8_t a = NameRow(*bits_, r, *symbols[static_cast<std::size_t>(r)]);
        bits_->SetCell(r, 2, LocationCell(controller_, sim::ViewLocation::Bit, a));
    }
}

// The names the user added, and an empty row to add one more.
void MachineViews::FillWatch() {
    // Goes one row past the names to leave the empty add row, whose name item is still editable.
    for (int r = 0; r <= watch_names_.size(); ++r) {
        const QString name = r < watch_names_.size() ? watch_names_[r] : QString();
        watch_->setItem(r, 0, new QTableWidgetItem(name));
        if (name.isEmpty()) continue;
        // A name that cannot be resolved still gets its What text. Column 1 gets a cell only when
        // the value has Get or Text.
        const WatchValue value = ResolveWatch(controller_, name.toStdU16String());
        watch_->SetLabel(r, 2, value.What);
        if (value.Cell.Get || value.Cell.Text) watch_->SetCell(r, 1, value.Cell);
    }
}

void MachineViews::Refresh(bool step) {
    for (ValueTable* table : {registers_, iram_, sfrs_, bits_, xram_, watch_}) {
        // Hidden tables are skipped unless stepping. On a step every table is read, so each slot's
        // step reference stays current and highlights are right once a table is shown.
        if (table->isVisible() || step) table->Refresh(step);
    }
    RefreshCallStack();
}

void MachineViews::RefreshCallStack() {
    // The list is cleared first, so it stays empty when there is no session.
    call_stack_->clear();
    const sim::DebugSession* session = controller_.Session();
    if (session == nullptr) return;
    // An animation shows the stack at each of its instructions.
    if (controller_.Running() && controller_.Speed() != sim::RunSpeed::Animation) return;
    const Program& program = session->Code();
    auto where = [&program](std::uint16_t address) {
        const auto line = program.LineCovering(address);
        return line ? QStringLiteral("第 %1 行 (%2)").arg(*line + 1).arg(Hex(address, 4))
                    : Hex(address, 4);
    };
    // The first label at address names it; with none, the hex address is used.
    auto label = [&program](std::uint16_t address) {
        for (const ProgramSymbol& s : program.Symbols) {
            if (s.Kind == SymbolKind::Label && s.Value == address)
                return QString::fromStdU16String(s.Name);
        }
        return Hex(address, 4);
    };
    // Each frame knows its line, for a double-click to show it.
    auto add = [this, &program](const QString& text, std::uint16_t address) {
        auto* item = new QListWidgetItem(text, call_stack_);
        if (const auto line = program.LineCovering(address)) item->setData(Qt::UserRole, *line);
    };
    const auto& frames = session->Frames();
    // The routine the chip is in: the one the innermost call entered, else the program's
    // own entry.
    const QString routine = !frames.empty()          ? label(frames.back().Target)
                            : HasLabelAt(program, 0) ? label(0)
                                                     : QStringLiteral("主程序");
    // The top item is where the chip is now, at PC.
    add(QStringLiteral("→ ") + routine + u' ' + where(session->Chip().Pc()), session->Chip().Pc());
    // The frames are walked from innermost to outermost.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        const QString kind = it->Interrupt ? QStringLiteral("中断 ") : QString();
        // A call's line is the one that made it; an interrupt's the one it broke into.
        add(kind + label(it->Target) + QStringLiteral("  返回到 ") + where(it->ReturnAddress),
            it->CallAddress);
    }
}

}  // namespace qel::app::debug
