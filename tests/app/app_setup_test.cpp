// The program's set-up: Qt's standard dialogs speak Chinese whatever the locale; the
// message boxes the main window shows have room for their titles.
#include "app/app_setup.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "app/main_window.h"

using namespace qel::app;

// Qt Test case run by QTEST_MAIN, with each private slot as one test. initTestCase runs once, so
// every later test runs after SetUpApplication.
class AppSetupTest : public QObject {
    Q_OBJECT

  private slots:
    // The default locale is English and LANG is C before the set-up, so Chinese texts in the
    // checks below cannot come from the environment.
    void initTestCase() {
        // An English locale: the translations must not depend on it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("LANG", "C");
        SetUpApplication(*qApp);
    }

    // Each row pairs a standard button with the Chinese text its label must start with.
    void messageBoxButtonsAreChinese_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "取消";
        QTest::newRow("Save") << int(QMessageBox::Save) << "保存";
        QTest::newRow("No") << int(QMessageBox::No) << "否";
    }
    void messageBoxButtonsAreChinese() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Question, QStringLiteral("标题"), QStringLiteral("正文"),
                        QMessageBox::StandardButton(button));
        // Checks that the button exists before the next lines dereference it.
        QVERIFY(box.button(QMessageBox::StandardButton(button)));
        // The translation may add its mnemonic in brackets: "否(&N)".
        const QString shown = box.button(QMessageBox::StandardButton(button))->text();
        // startsWith rather than equality lets a trailing mnemonic such as "(&N)" pass.
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
    }

    // DontUseNativeDialog makes Qt build the dialog from its own widgets, so QLabel children exist
    // to search. The labels are joined with '|' so one contains() checks them all and a failure
    // prints every one.
    void fileAndColourDialogsAreChinese() {
        QFileDialog files(nullptr, QStringLiteral("打开QEL文件"));
        files.setOption(QFileDialog::DontUseNativeDialog);
        QStringList labels;
        for (auto* label : files.findChildren<QLabel*>()) labels << label->text();
        QVERIFY2(labels.join(u'|').contains(QStringLiteral("文件名")),
                 qPrintable(labels.join(u'|')));
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        labels.clear();
        for (auto* label : colours.findChildren<QLabel*>()) labels << label->text();
        QVERIFY2(labels.join(u'|').contains(QStringLiteral("基本颜色")),
                 qPrintable(labels.join(u'|')));
    }

    // Both button lists are sorted before the compare, so the order the box lays out its buttons
    // does not matter.
    void savePromptOffersThreeWays() {
        const auto prompt = MakeSavePrompt(nullptr);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("保存文件选项"));
        QCOMPARE(prompt->text(), QStringLiteral("文件已修改,但尚未保存,您要保存文件吗?"));
        QStringList texts;
        for (QAbstractButton* b : prompt->buttons()) texts << b->text();
        texts.sort();
        QStringList expected{"保存", "不保存", "取消"};
        expected.sort();
        QCOMPARE(texts, expected);
        QCOMPARE(prompt->defaultButton(), prompt->button(QMessageBox::Save));
        QCOMPARE(prompt->escapeButton(), prompt->button(QMessageBox::Cancel));
    }

    // A key of 0 means the button column is clicked; a nonzero key is pressed instead, and the
    // button column is unused.
    void savePromptAnswers_data() {
        QTest::addColumn<int>("key");  // 0: click the button instead
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("choice");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << int(SaveChoice::Cancel);
        QTest::newRow("Enter takes the default")
            << int(Qt::Key_Return) << 0 << int(SaveChoice::Save);
        QTest::newRow("不保存") << 0 << int(QMessageBox::Discard) << int(SaveChoice::Discard);
        QTest::newRow("取消") << 0 << int(QMessageBox::Cancel) << int(SaveChoice::Cancel);
    }
    void savePromptAnswers() {
        QFETCH(int, key);
        QFETCH(int, button);
        QFETCH(int, choice);
        const auto prompt = MakeSavePrompt(nullptr);
        // A zero-delay timer fires only once exec() below has started its event loop, so the key
        // or click reaches a shown modal box and ends that loop.
        QTimer::singleShot(0, prompt.get(), [&] {
            if (key != 0) {
                QTest::keyClick(prompt.get(), Qt::Key(key));
            } else {
                prompt->button(QMessageBox::StandardButton(button))->click();
            }
        });
        prompt->exec();
        QCOMPARE(int(SavePromptChoice(*prompt)), choice);
    }

    // The compile box's title "编译文件" was cut to "编…": the box is as wide as the title
    // needs in the title bar, not only as its text.
    void messageBoxHasRoomForItsTitle() {
        const auto box = MakeMessageBox(nullptr, QMessageBox::Information,
                                        QStringLiteral("编译文件"), QStringLiteral("编译已完成!"));
        // The box is shown and exposed before measuring, so its width is the laid-out one.
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const int room = TitleRoom(*box, QStringLiteral("编译文件"));
        // The room for the title must exceed the text's own advance by more than 50 pixels, so it
        // counts more than the text alone.
        QVERIFY(room > box->fontMetrics().horizontalAdvance(QStringLiteral("编译文件")) + 50);
        QVERIFY2(box->width() >= room,
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(room)));
    }

    void saveDialogProposesAndConfirmsOverwriting() {
        // QTemporaryDir removes the directory when the test returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("临时文件.QEL"));
        const auto save = MakeFileDialog(nullptr, QStringLiteral("另存为QEL文件"), true, path);
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
        // Absolute paths are compared, so two spellings of the same directory match.
        QCOMPARE(QDir(save->directory()).absolutePath(), QDir(dir.path()).absolutePath());
        QCOMPARE(save->selectedFiles().value(0), path);
        QCOMPARE(save->windowTitle(), QStringLiteral("另存为QEL文件"));
        const auto open = MakeFileDialog(nullptr, QStringLiteral("打开QEL文件"), false, QString());
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
        // The extra parentheses keep the braced list a single macro argument.
        QCOMPARE(open->nameFilters(), (QStringList{"QEL文件 (*.QEL)", "所有文件 (*.*)"}));
    }

    // Choosing an existing file in the save dialog asks first; 否 keeps the dialog open.
    void saveDialogAsksBeforeReplacingAFile_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("是") << true;
        QTest::newRow("否") << false;
    }
    void saveDialogAsksBeforeReplacingAFile() {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.QEL"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const auto save = MakeFileDialog(nullptr, QStringLiteral("另存为QEL文件"), true, path);
        QString question;
        // The outer timer runs inside save->exec() and calls accept, which opens the question for
        // an existing file. The inner timer is queued just before that, so it runs in the question
        // box's own loop and answers it.
        QTimer::singleShot(0, save.get(), [&] {
            QTimer::singleShot(0, save.get(), [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // With no question box, question stays empty and the checks below fail.
                if (!box) return;
                question = box->text();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                // 否 keeps the file dialog open, so the test rejects it itself to let exec()
                // return.
                if (!replace) save->reject();
            });
            QMetaObject::invokeMethod(save.get(), "accept");
        });
        const int result = save->exec();
        QVERIFY2(question.contains(QStringLiteral("old.QEL")), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("已存在")), qPrintable(question));
        QCOMPARE(result == QDialog::Accepted, replace);
    }
};

// The .moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(AppSetupTest)
#include "app_setup_test.moc"
