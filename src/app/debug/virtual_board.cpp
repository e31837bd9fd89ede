/*
 * Builds the debugger's board panel and keeps it in step with the simulated chip. The constructor
 * lays out 32 lamp-and-button pins, the port options, the digit, the speed, crystal and chip boxes
 * and the serial terminal, then loads the stored choices before it connects the handlers that
 * store them. A button press goes through SetPin into driven_, and ApplyPins pushes all four ports
 * to the controller's Machine and then calls Refresh. Refresh repaints the lamps and the digit
 * from PortPins and redraws the terminal when the transmit log changed. SendBytes keeps script_ as
 * the RXD bytes the chip has not yet taken.
 */
#include "app/debug/virtual_board.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/source_file.h"
#include "settings/debug_settings.h"
#include "settings/settings_store.h"

namespace qel::app::debug {

namespace {

// How much of the transmit log the terminal keeps showing.
constexpr std::size_t kTerminalBytes = 16384;

}  // namespace

// Fixed 16x16 size; paintEvent draws the lamp inset inside it.
Lamp::Lamp(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
}

void Lamp::SetLit(bool lit) {
    // Skipping an unchanged level avoids a repaint of each of the 32 lamps on every Refresh.
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1));
    // Bright red when lit, dark red when not; only lit_ decides the colour.
    painter.setBrush(lit_ ? QColor(255, 40, 40) : QColor(90, 30, 30));
    // Inset by 1.5 pixels on each side so the 1-pixel pen stays inside the widget: the ellipse
    // spans 1.5 to 14.5.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

SevenSegment::SevenSegment(QWidget* parent) : QWidget(parent) {
    // paintEvent computes every segment from width() and height(), so this fixed 48x72 size sets
    // the whole digit's geometry.
    setFixedSize(48, 72);
}

void SevenSegment::SetSegments(std::uint8_t segments) {
    // As with Lamp, an unchanged value costs no repaint.
    if (segments == segments_) return;
    segments_ = segments;
    update();
}

void SevenSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
    // t is the segment thickness and m the margin. The extra 6 taken off horizontal lengths and
    // off the right column leaves room for the point. At 48x72, mid is 36, segment a is QRect(12,
    // 6, 18, 6), and b starts at x 30 and is 21 pixels tall.
    const int w = width(), h = height(), t = 6, m = 6;
    const int mid = h / 2;
    // a, b, c, d, e, f, g as rectangles; the point as a dot.
    const QRect segments[7] = {
        QRect(m + t, m, w - 2 * m - 2 * t - 6, t),                  // a
        QRect(w - m - t - 6, m + t, t, mid - m - t - t / 2),        // b
        QRect(w - m - t - 6, mid + t / 2, t, mid - m - t - t / 2),  // c
        QRect(m + t, h - m - t, w - 2 * m - 2 * t - 6, t),          // d
        QRect(m, mid + t / 2, t, mid - m - t - t / 2),              // e
        QRect(m, m + t, t, mid - m - t - t / 2),                    // f
        QRect(m + t, mid - t / 2, w - 2 * m - 2 * t - 6, t),        // g
    };
    // Bit n of segments_ lights segment n in the a..g order of the array; for example 0x06 lights
    // b and c only.
    for (int n = 0; n < 7; ++n) {
        painter.fillRect(segments[n],
                         (segments_ >> n) & 1 ? QColor(255, 40, 40) : QColor(70, 25, 25));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Bit 7 is the point, a 5-pixel dot in the bottom-right corner, at (37, 61) for the fixed
    // size.
    painter.setBrush((segments_ >> 7) & 1 ? QColor(255, 40, 40) : QColor(70, 25, 25));
    painter.drawEllipse(QRect(w - m - 5, h - m - 5, 5, 5));
}

VirtualBoard::VirtualBoard(DebugController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("虚拟硬件板"));
    // Order matters. Every widget exists before LayOut places it. LoadChoices fires the toggled
    // handlers already connected in BuildPortOptions and BuildDigit, so the loaded state reaches
    // the chip and the lamps. KeepChoicesFromNowOn comes last, so loading the stored choices does
    // not write them straight back.
    QGridLayout* grid = BuildPorts();
    BuildPortOptions();
    BuildDigit();
    BuildSpeed();
    BuildTerminal();
    LayOut(grid);
    LoadChoices();
    KeepChoicesFromNowOn();
}

QGridLayout* VirtualBoard::BuildPorts() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    for (int port = 0; port < 4; ++port) {
        // The port label spans its port's lamp row and button row: port p uses grid rows 2p and
        // 2p+1.
        grid->addWidget(new QLabel(QStringLiteral("P%1").arg(port), this), port * 2, 0, 2, 1);
        for (int bit = 7; bit >= 0; --bit) AddPin(grid, port, bit);
    }
    return grid;
}

void VirtualBoard::AddPin(QGridLayout* grid, int port, int bit) {
    // Column 8 - bit puts bit 7 in column 1, just right of the label, and bit 0 in column 8, so a
    // port reads as a binary number from left to right.
    const int column = 8 - bit;
    auto* led = new Lamp(this);
    led->setObjectName(QStringLiteral("LED P%1.%2").arg(port).arg(bit));
    led->setToolTip(QStringLiteral("P%1.%2").arg(port).arg(bit));
    // Index port * 8 + bit is the one Led() and Button() use; P2.5 is slot 21.
    leds_[static_cast<std::size_t>(port * 8 + bit)] = led;
    grid->addWidget(led, port * 2, column, Qt::AlignCenter);
    auto* button = new QPushButton(QString::number(bit), this);
    button->setObjectName(QStringLiteral("按钮 P%1.%2").arg(port).arg(bit));
    button->setToolTip(QStringLiteral("按下时 P%1.%2 接地").arg(port).arg(bit));
    button->setFixedWidth(24);
    button->setFocusPolicy(Qt::NoFocus);
    buttons_[static_cast<std::size_t>(port * 8 + bit)] = button;
    grid->addWidget(button, port * 2 + 1, column);
    // As a push button it holds its pin low while pressed; as a switch, from one click to
    // the next.
    connect(button, &QPushButton::pressed, this, [this, port, bit] {
        if (!switches_->isChecked()) SetPin(port, bit, true);
    });
    connect(button, &QPushButton::released, this, [this, port, bit] {
        if (!switches_->isChecked()) SetPin(port, bit, false);
    });
    connect(button, &QPushButton::toggled, this,
            [this, port, bit](bool on) { SetPin(port, bit, on); });
}

void VirtualBoard::BuildPortOptions() {
    reverse_ = new QCheckBox(QStringLiteral("LED 高电平亮"), this);
    reverse_->setObjectName(QStringLiteral("LED反相"));
    switches_ = new QCheckBox(QStringLiteral("按钮作开关"), this);
    switches_->setObjectName(QStringLiteral("按钮作开关"));
    // The LED polarity only changes how pins are drawn, so a Refresh is enough and nothing goes to
    // the chip.
    connect(reverse_, &QCheckBox::toggled, this, &VirtualBoard::Refresh);
    // Switching mode drops every latched button. The blocker keeps setChecked(false) from firing
    // toggled and a SetPin per button. Then all ports go back to 0xFF, with nothing held low, and
    // ApplyPins sends that once.
    connect(switches_, &QCheckBox::toggled, this, [this](bool on) {
        for (QPushButton* button : buttons_) {
            const QSignalBlocker blocker(button);
            button->setChecked(false);
            button->setCheckable(on);
        }
        driven_.fill(0xFF);
        ApplyPins();
    });
}

void VirtualBoard::BuildDigit() {
    digit_port_ = new QComboBox(this);
    digit_port_->setObjectName(QStringLiteral("数码管端口"));
    digit_port_->addItems(
        {QStringLiteral("P0"), QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")});
    digit_port_->setCurrentIndex(0);
    cathode_ = new QCheckBox(QStringLiteral("共阴极"), this);
    cathode_->setObjectName(QStringLiteral("共阴极"));
    digit_ = new SevenSegment(this);
    digit_->setObjectName(QStringLiteral("数码管"));
    // Both digit settings change only the drawing, so Refresh redraws from the current pins.
    connect(digit_port_, &QComboBox::currentIndexChanged, this, &VirtualBoard::Refresh);
    connect(cathode_, &QCheckBox::toggled, this, &VirtualBoard::Refresh);
}

void VirtualBoard::BuildSpeed() {
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("运行速度框"));
    speed_->setToolTip(QStringLiteral("实时: 按晶振频率运行; 动画: 每步一条指令, 各视图跟着更新"));
    speed_->addItems(RunSpeedNames());
    speed_->setFocusPolicy(Qt::NoFocus);
    crystal_ = new QComboBox(this);
    crystal_->setObjectName(QStringLiteral("晶振框"));
    crystal_->setEditable(true);
    // NoInsert keeps a typed frequency out of the list; it is read through ChosenCrystal and
    // OnCrystalEntered instead.
    crystal_->setInsertPolicy(QComboBox::NoInsert);
    crystal_->setToolTip(QStringLiteral("这个程序的晶振频率 (MHz), 与断点一样随文件保存"));
    crystal_->addItems({QStringLiteral("12"), QStringLiteral("11.0592"), QStringLiteral("6"),
                        QStringLiteral("22.1184"), QStringLiteral("24")});
    crystal_->setFocusPolicy(Qt::ClickFocus);
    chip_ = new QComboBox(this);
    chip_->setObjectName(QStringLiteral("芯片框"));
    chip_->setToolTip(QStringLiteral("这个程序的芯片, 随文件保存; 下次开始调试时生效"));
    // Index 0 is 8051 and 1 is 8052; ChosenChip and ShowMachine map between them in this order.
    chip_->addItems({QStringLiteral("8051"), QStringLiteral("8052")});
    chip_->setFocusPolicy(Qt::NoFocus);
}

void VirtualBoard::ShowMachine(double crystal_mhz, int chip) {
    // Blocked so that showing the program's own values does not emit MachineChosen as a user's
    // choice would.
    const QSignalBlocker crystal_blocker(crystal_);
    const QSignalBlocker chip_blocker(chip_);
    // Up to 10 significant digits without trailing zeros: 12.0 shows as "12" and 11.0592 as
    // "11.0592". crystal_shown_ keeps the same text for OnCrystalEntered's comparison.
    crystal_shown_ = QString::number(crystal_mhz, 'g', 10);
    crystal_->setEditText(crystal_shown_);
    chip_->setCurrentIndex(chip == 8051 ? 0 : 1);
}

// Both activated and editingFinished lead here, so one entry can arrive twice; the comparison with
// crystal_shown_ lets only the first emit MachineChosen. A refused text such as "200" or "abc"
// puts the last taken text back under a signal blocker and emits CrystalRefused instead.
void VirtualBoard::OnCrystalEntered() {
    const QString text = crystal_->currentText().trimmed();
    if (!ChosenCrystal()) {
        const QSignalBlocker blocker(crystal_);
        crystal_->setEditText(crystal_shown_);
        emit CrystalRefused(
            QStringLiteral("晶振 \"%1\" 不能使用: 取 0.1 到 100 MHz 之间的频率").arg(text));
        return;
    }
    // Compared after trimming, so " 12 " typed after "12" is no change.
    if (text == crystal_shown_) return;
    crystal_shown_ = text;
    emit MachineChosen();
}

std::optional<double> VirtualBoard::ChosenCrystal() const {
    bool ok = false;
    const double mhz = crystal_->currentText().trimmed().toDouble(&ok);
    // Both bounds are inclusive: 0.1 and 100 are taken, 0.09 and 100.5 are not, and text that does
    // not parse gives nothing.
    if (!ok || mhz < 0.1 || mhz > 100.0) return std::nullopt;
    return mhz;
}

int VirtualBoard::ChosenChip() const {
    // Any index other than 0 counts as 8052.
    return chip_->currentIndex() == 0 ? 8051 : 8052;
}

void VirtualBoard::BuildTerminal() {
    terminal_ = new QPlainTextEdit(this);
    terminal_->setObjectName(QStringLiteral("串口终端"));
    terminal_->setReadOnly(true);
    terminal_->setFocusPolicy(Qt::ClickFocus);
    terminal_hex_ = new QPlainTextEdit(this);
    terminal_hex_->setObjectName(QStringLiteral("串口十六进制"));
    terminal_hex_->setReadOnly(true);
    terminal_hex_->setFocusPolicy(Qt::ClickFocus);
    terminal_hex_->setMaximumHeight(60);
    send_box_ = new QLineEdit(this);
    send_box_->setObjectName(QStringLiteral("串口发送框"));
    send_box_->setPlaceholderText(QStringLiteral("输入文字, 回车发送到 RXD"));
    send_box_->setFocusPolicy(Qt::ClickFocus);
    // Wide enough for its hint whole, in whatever font the desktop gives it.
    send_box_->setMinimumWidth(
        send_box_->fontMetrics().horizontalAdvance(send_box_->placeholderText()) +
        send_box_->fontMetrics().averageCharWidth() * 2 + 12);
    // The box is cleared even when its text was empty; an empty line still sends the line ending,
    // if it has any bytes.
    connect(send_box_, &QLineEdit::returnPressed, this, [this] {
        SendLine(send_box_->text());
        send_box_->clear();
    });
    line_ending_ = new QComboBox(this);
    line_ending_->setObjectName(QStringLiteral("回车发送框"));
    line_ending_->setToolTip(QStringLiteral("回车时在文字后发送的行尾"));
    // SendLine and LoadChoices cast the index to LineEnding, so this list keeps that enum's order.
    line_ending_->addItems(LineEndingNames());
    line_ending_->setFocusPolicy(Qt::NoFocus);
}

void VirtualBoard::LayOut(QGridLayout* grid) {
    auto* speed_box = new QHBoxLayout;
    speed_box->addWidget(new QLabel(kKeyRunSpeed + u':', this));
    speed_box->addWidget(speed_);
    speed_box->addStretch(1);
    // The program's crystal and chip right under the speed (a row of their own keeps the
    // board narrow).
    auto* machine_box = new QHBoxLayout;
    machine_box->addWidget(new QLabel(QStringLiteral("晶振:"), this));
    machine_box->addWidget(crystal_);
    machine_box->addWidget(new QLabel(QStringLiteral("MHz"), this));
    machine_box->addWidget(chip_);
    machine_box->addStretch(1);
    auto* options = new QHBoxLayout;
    options->addWidget(reverse_);
    options->addWidget(switches_);
    options->addStretch(1);
    auto* digit_box = new QHBoxLayout;
    digit_box->addWidget(new QLabel(QStringLiteral("数码管:"), this));
    digit_box->addWidget(digit_port_);
    digit_box->addWidget(cathode_);
    digit_box->addWidget(digit_);
    digit_box->addStretch(1);
    // The line ending beside the terminal's title: the send box has its row to itself, wide
    // enough for its hint.
    auto* terminal_title = new QHBoxLayout;
    terminal_title->addWidget(new QLabel(QStringLiteral("串口 (TXD):"), this));
    terminal_title->addStretch(1);
    terminal_title->addWidget(new QLabel(QStringLiteral("回车发送:"), this));
    terminal_title->addWidget(line_ending_);
    // Only the terminal gets stretch factor 1, so extra height goes to the TXD text and the other
    // rows keep their natural size.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(speed_box);
    layout->addLayout(machine_box);
    layout->addLayout(grid);
    layout->addLayout(options);
    layout->addLayout(digit_box);
    layout->addLayout(terminal_title);
    layout->addWidget(terminal_, 1);
    layout->addWidget(terminal_hex_);
    layout->addWidget(send_box_);
}

void VirtualBoard::KeepChoicesFromNowOn() {
    // A change to any of these five boxes rewrites all of them through KeepChoices.
    for (QCheckBox* box : {reverse_, switches_, cathode_})
        connect(box, &QCheckBox::toggled, this, &VirtualBoard::KeepChoices);
    for (QComboBox* box : {digit_port_, line_ending_})
        connect(box, &QComboBox::currentIndexChanged, this, &VirtualBoard::KeepChoices);
    // A new chip index emits MachineChosen straight away; ShowMachine blocks this when it shows
    // the program's chip.
    connect(chip_, &QComboBox::currentIndexChanged, this, &VirtualBoard::MachineChosen);
    // A typed frequency counts once it is complete (Enter or leaving the box).
    connect(crystal_, &QComboBox::activated, this, &VirtualBoard::OnCrystalEntered);
    connect(crystal_->lineEdit(), &QLineEdit::editingFinished, this,
            &VirtualBoard::OnCrystalEntered);
    // The speed is stored by its text, and the index is cast straight to sim::RunSpeed, so
    // RunSpeedNames must list the speeds in that enum's order.
    connect(speed_, &QComboBox::currentIndexChanged, this, [this](int index) {
        WriteSetting(kKeyRunSpeed, speed_->currentText());
        controller_.SetSpeed(static_cast<sim::RunSpeed>(index));
    });
}

void VirtualBoard::LoadChoices() {
    // setChecked fires the toggled handlers connected earlier, so a stored latch setting already
    // makes the buttons checkable and reaches the chip.
    reverse_->setChecked(ReadFlag(kKeyLedsLitHigh, false));
    switches_->setChecked(ReadFlag(kKeyButtonsLatch, false));
    cathode_->setChecked(ReadFlag(kKeyCommonCathode, false));
    // A stored port outside 0..3, or one that is not a number, falls back to P0; for example "7"
    // gives P0.
    const int port = IntegerValue(ReadSetting(kKeyDigitPort, QStringLiteral("0"))).value_or(0);
    digit_port_->setCurrentIndex(port >= 0 && port < 4 ? port : 0);
    line_ending_->setCurrentIndex(static_cast<int>(ReadLineEnding()));
    ApplySettings();
}

void VirtualBoard::KeepChoices() const {
    WriteFlag(kKeyLedsLitHigh, reverse_->isChecked());
    WriteFlag(kKeyButtonsLatch, switches_->isChecked());
    WriteFlag(kKeyCommonCathode, cathode_->isChecked());
    // The digit port is stored by its index, while the line ending is stored by its text.
    WriteSetting(kKeyDigitPort, QString::number(digit_port_->currentIndex()));
    WriteSetting(kKeyEnterSends, line_ending_->currentText());
}

void VirtualBoard::ApplySettings() {
    // Blocked so that setting the stored speed neither writes the setting back nor calls SetSpeed
    // on the controller.
    const QSignalBlocker blocker(speed_);
    speed_->setCurrentIndex(static_cast<int>(ReadDebugSettings().Speed));
}

void VirtualBoard::SetPin(int port, int bit, bool low) {
    // low clears the pin's bit and !low sets it. Pressing P1.3 turns driven_[1] from 0xFF into
    // 0xF7, and releasing it turns it back to 0xFF.
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    auto& levels = driven_[static_cast<std::size_t>(port)];
    levels = static_cast<std::uint8_t>(low ? levels & ~mask : levels | mask);
    ApplyPins();
}

void VirtualBoard::ApplyPins() {
    sim::Machine* machine = controller_.Machine();
    // With no chip the levels stay in driven_ and Refresh only darkens the lamps; Restart and
    // StartProgram call here again to hand the levels to a chip.
    if (machine == nullptr) {
        Refresh();
        return;
    }
    for (int port = 0; port < 4; ++port)
        machine->SetPortExternal(port, driven_[static_cast<std::size_t>(port)]);
    // The pins feed the SFR and bit views as well as the lamps.
    controller_.NoteMachineChanged();
    Refresh();
}

void VirtualBoard::Restart() {
    terminal_->clear();
    terminal_hex_->clear();
    // Setting shown_bytes_ back to 0 makes the next Refresh rebuild both terminal views from the
    // new log.
    shown_bytes_ = 0;
    script_.clear();
    ApplyPins();
}

void VirtualBoard::ReleaseSwitches() {
    // Unchecked under a blocker so that no SetPin runs per button. The single fill below releases
    // every pin, and the ApplyPins that follows in Restart pushes the result.
    for (QPushButton* button : buttons_) {
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
    driven_.fill(0xFF);
}

void VirtualBoard::StartProgram() {
    // Released first, so that Restart's ApplyPins sends all-high ports to the chip.
    ReleaseSwitches();
    Restart();
}

void VirtualBoard::Send(const QString& text) {
    // Converted from UTF-16 to GBK bytes, so each Chinese character becomes two bytes on RXD.
    SendBytes(EncodeText(text.toStdU16String(), TextEncoding::Gbk));
}

void VirtualBoard::SendLine(const QString& text) {
    // The combo's index is taken as the LineEnding, and its bytes follow the encoded text; "AB"
    // with a two-byte ending sends four bytes.
    const QByteArray ending =
        LineEndingBytes(static_cast<LineEnding>(line_ending_->currentIndex()));
    SendBytes(EncodeText(text.toStdU16String(), TextEncoding::Gbk) + ending.toStdString());
}

void VirtualBoard::SendBytes(const std::string& bytes) {
    sim::Machine* machine = controller_.Machine();
    // Without a chip, or with nothing to send, script_ is left as it is.
    if (machine == nullptr || bytes.empty()) return;
    // The bytes the chip has taken are gone; the rest wait in front of the new ones.
    const std::size_t taken = std::min(machine->Received(), script_.size());
    script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(taken));
    script_.insert(script_.end(), bytes.begin(), bytes.end());
    machine->SetReceiveScript(script_);
}

void VirtualBoard::Refresh() {
    sim::Machine* machine = controller_.Machine();
    if (machine == nullptr) {
        // No chip: nothing drives the lamps.
        for (Lamp* led : leds_) led->SetLit(false);
        digit_->SetSegments(0);
        return;
    }
    // Checked means a lamp is lit when its pin is high. Unchecked, a lamp is lit when its pin
    // reads 0, because high == false.
    const bool high_lights = reverse_->isChecked();
    for (int port = 0; port < 4; ++port) {
        const std::uint8_t pins = machine->PortPins(port);
        for (int bit = 0; bit < 8; ++bit) {
            const bool high = (pins >> bit) & 1;
            Led(port, bit)->SetLit(high == high_lights);
        }
    }
    // The digit shows the chosen port's pins. A common cathode lights a segment on a 1; for a
    // common anode the pins are inverted, so pins 0xF9 give segments 0x06, which are b and c.
    const std::uint8_t digit_pins = machine->PortPins(digit_port_->currentIndex());
    digit_->SetSegments(cathode_->isChecked() ? digit_pins
                                              : static_cast<std::uint8_t>(~digit_pins));

    const std::vector<std::uint8_t>& sent = machine->TransmitLog();
    // The text is redrawn only when the log length changed; a log shorter than the one last shown
    // is shown again from its start.
    if (sent.size() == shown_bytes_) return;
    if (sent.size() < shown_bytes_) shown_bytes_ = 0;  // the chip was reset
    // Only the last kTerminalBytes are shown: with 20000 bytes sent, the display starts at byte
    // 3616.
    const std::size_t from = sent.size() > kTerminalBytes ? sent.size() - kTerminalBytes : 0;
    const std::string bytes(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
    terminal_->setPlainText(QString::fromStdU16String(DecodeText(bytes, TextEncoding::Gbk)));
    QString hex;
    hex.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (const char c : bytes) {
        // Each byte becomes two upper-case hex digits and a space, so 10 gives "0A "; trimmed
        // drops the final space.
        hex += QString::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, u'0');
        hex += u' ';
    }
    terminal_hex_->setPlainText(hex.trimmed());
    // The cursor moves to the end so the newest bytes are in view after setPlainText.
    terminal_->moveCursor(QTextCursor::End);
    terminal_hex_->moveCursor(QTextCursor::End);
    shown_bytes_ = sent.size();
}

}  // namespace qel::app::debug
