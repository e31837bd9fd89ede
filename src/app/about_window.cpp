/*
 * Draws the program's icon in code at several sizes and builds the About dialog from the fixed
 * texts declared in the header. The dialog stacks the icon and title, the version, the
 * description, the credit, the warning and a 确定 button that accepts it, all in one vertical
 * layout. The layout fixes the dialog's size to what its contents need. Each widget gets an object
 * name so that it can be looked up with findChild.
 */
#include "app/about_window.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "compiler/output.h"

namespace qel::app {

QIcon ProgramIcon() {
    QIcon icon;
    // The icon keeps one pixmap per size and picks the closest size wherever it is shown.
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // A chip: dark body with pins, "Q" on it.
        const qreal pin = size / 10.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(190, 190, 190));
        for (int i = 0; i < 4; ++i) {
            const qreal y = size * (0.2 + 0.2 * i);
            painter.drawRect(QRectF(0, y, size, pin));
        }
        painter.setBrush(QColor(0, 0, 125));
        painter.drawRoundedRect(QRectF(size * 0.12, size * 0.08, size * 0.76, size * 0.84),
                                size * 0.08, size * 0.08);
        painter.setPen(QColor(255, 255, 0));
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(8, size * 3 / 5));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Q"));
        // The painter must let go of the pixmap before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("关于窗体"));
    setWindowTitle(QString::fromUtf16(kAboutCaption));
    setWindowIcon(ProgramIcon());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("图标"));
    icon->setPixmap(ProgramIcon().pixmap(48, 48));

    auto* title = new QLabel(QString::fromUtf16(kAboutTitle), this);
    title->setObjectName(QStringLiteral("标题"));
    QFont title_font;
    title_font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")});
    title_font.setPointSize(18);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);

    auto* version = new QLabel(QString::fromUtf16(kAboutVersion), this);
    version->setObjectName(QStringLiteral("版本"));
    version->setAlignment(Qt::AlignCenter);

    auto* description = new QLabel(QString::fromUtf16(kAboutDescription), this);
    description->setObjectName(QStringLiteral("说明"));
    description->setWordWrap(true);

    auto* credit =
        new QLabel(QString::fromUtf16(kProductCredit.data(), kProductCredit.size()), this);
    credit->setObjectName(QStringLiteral("作者"));
    credit->setAlignment(Qt::AlignCenter);

    auto* warning = new QLabel(QString::fromUtf16(kAboutWarning), this);
    warning->setObjectName(QStringLiteral("警告"));
    warning->setWordWrap(true);

    ok_button_ = new QPushButton(QStringLiteral("确定"), this);
    ok_button_->setObjectName(QStringLiteral("确定"));
    ok_button_->setDefault(true);  // Enter presses it; Escape (cancel) closes as well
    connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(icon);
    head->addWidget(title, 1);
    // Matches the 48 px icon on the left, so the title centres over the whole window rather than
    // over the space beside the icon.
    head->addSpacing(48);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(version);
    layout->addSpacing(8);
    layout->addWidget(description);
    layout->addSpacing(8);
    layout->addWidget(credit);
    layout->addSpacing(8);
    layout->addWidget(warning);
    layout->addLayout(buttons);

    // Word-wrapped labels have no natural width, so without a minimum the fixed-size layout would
    // squeeze them into narrow, tall blocks.
    description->setMinimumWidth(360);
    warning->setMinimumWidth(360);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace qel::app
