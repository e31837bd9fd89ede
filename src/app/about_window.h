// The About window 关于窗体: the program icon, title, version, description, credit and a
// usage warning, closed with 确定.
#pragma once

#include <QDialog>
#include <QIcon>

class QPushButton;

namespace qel::app {

// The program's icon, drawn in code so the program needs no resource files.
QIcon ProgramIcon();

class AboutWindow : public QDialog {
    Q_OBJECT
  public:
    explicit AboutWindow(QWidget* parent = nullptr);

    QPushButton* OkButton() const { return ok_button_; }

  private:
    QPushButton* ok_button_ = nullptr;
};

// The texts the window shows.
inline constexpr char16_t kAboutCaption[] = u"关于QEL编译器";
inline constexpr char16_t kAboutTitle[] = u"QEL编译器6.0";
inline constexpr char16_t kAboutVersion[] = u"版本 6.0";
inline constexpr char16_t kAboutDescription[] =
    u"    QEL语言是一种介于汇编和 C 之间的一种单片机专用语言, "
    u"QEL编译器能生成等效于汇编的高效紧凑代码,是从事单片机软件开发的优秀工具.";
inline constexpr char16_t kAboutWarning[] =
    u"警告: 编译生成的代码在写入芯片之前请先仿真验证; 因使用本程序而造成的任何损失, "
    u"由使用者自行承担.";

}  // namespace qel::app
