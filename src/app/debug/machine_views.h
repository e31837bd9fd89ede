// The debugger's dock views of the chip: 寄存器, 内部RAM, 特殊功能寄存器, 位, 外部RAM, 监视
// and 调用堆栈. Each is a dock widget the user can move, hide and show again from 查看;
// none of them takes the keyboard focus when it is shown or refreshed. A value the user
// edits in any of them goes to the chip and every view shows it at once.
#pragma once

#include <QDockWidget>
#include <QString>

#include <vector>

#include "app/debug/debug_controller.h"
#include "app/debug/value_table.h"

class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;

namespace qel::app::debug {

class MachineViews : public QObject {
    Q_OBJECT
  public:
    // Adds the docks to window (hidden until debugging starts) and an entry per dock to
    // view_menu.
    MachineViews(DebugController& controller, QMainWindow& window, QMenu* view_menu);

    // The rows that depend on the program (names of variables, SFRs and bits): after a
    // start.
    void Rebuild();
    // Reads every value again; with step, changes since the last step are highlighted.
    void Refresh(bool step);
    // Shows every dock (when debugging starts) without taking the focus.
    void ShowAll();

    QDockWidget* Dock(const QString& title) const;
    ValueTable* Registers() const { return registers_; }
    ValueTable* InternalRam() const { return iram_; }
    ValueTable* Sfrs() const { return sfrs_; }
    ValueTable* Bits() const { return bits_; }
    ValueTable* ExternalRam() const { return xram_; }
    ValueTable* Watch() const { return watch_; }
    QListWidget* CallStack() const { return call_stack_; }
    // Adds a name to 监视 (as typing it into the last row does).
    void AddWatch(const QString& name);
    // Takes row's name off 监视 (Delete, or 删除 in its context menu).
    void RemoveWatch(int row);
    QStringList WatchNames() const { return watch_names_; }
    // Replaces every watched name (those another file keeps).
    void SetWatchNames(const QStringList& names);

  signals:
    // The list of watched names changed (added, renamed or taken off).
    void WatchesChanged();
    // The user typed a value a view cannot take: why, for the status bar.
    void InputRefused(const QString& why);
    // A frame of 调用堆栈 was double-clicked: the 0-based line it stands at.
    void LineChosen(int line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QDockWidget* AddDock(const QString& title, QWidget* content, Qt::DockWidgetArea area);
    void BuildRegisters();
    void BuildInternalRam();
    void BuildSfrs();
    void BuildBits();
    void BuildExternalRam();
    void BuildWatch();
    void BuildCallStack();
    // The parts of Rebuild.
    void RebuildInternalRam(const Program* program);
    void RebuildSfrs(const Program* program);
    void RebuildBits(const Program* program);
    void FillWatch();
    void RefreshCallStack();
    void OnWatchNameEdited(QTableWidgetItem* item);

    DebugController& controller_;
    QMainWindow& window_;
    QMenu* view_menu_;
    std::vector<QDockWidget*> docks_;
    ValueTable* registers_ = nullptr;
    ValueTable* iram_ = nullptr;
    ValueTable* sfrs_ = nullptr;
    ValueTable* bits_ = nullptr;
    ValueTable* xram_ = nullptr;
    ValueTable* watch_ = nullptr;
    QLineEdit* xram_address_ = nullptr;
    QListWidget* call_stack_ = nullptr;
    QStringList watch_names_;
    int xram_base_ = 0;
};

}  // namespace qel::app::debug
