// The editor window on text that is no program: a file opened by mistake (a binary image, a
// log with one enormous line, NUL bytes, bytes invalid in the file's encoding). Painting,
// typing, clicking and moving must stay quick enough that the window never seems to hang.
#include <QElapsedTimer>
#include <QtTest>

#include <random>

#include "common/source_file.h"
#include "widget_fixture.h"

using qeltest::WidgetFixture;

namespace {

// The lines a file of these bytes is opened as.
std::vector<std::u16string> Opened(const std::string& bytes) {
    return qel::SplitSourceLines(qel::DecodeText(bytes, qel::DetectEncoding(bytes)));
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace

class EditorWidgetLargeTextTest : public QObject {
    Q_OBJECT

  private slots:
    void EditingStaysQuick_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        // One line of 2 MB.
        QTest::newRow("one long line") << QByteArray(2 * 1024 * 1024, 'x') << 0;
        // 2 MB of NUL bytes with no line end.
        QTest::newRow("NUL bytes") << QByteArray(2 * 1024 * 1024, '\0') << 0;
        // 1 MB of random bytes: short lines, control codes, invalid and double-byte
        // characters.
        const std::string random = RandomBytes(1024 * 1024, 7);
        QTest::newRow("binary") << QByteArray(random.data(), static_cast<qsizetype>(random.size()))
                                << 100;
        // Tabs only: every character advances to the next tab stop.
        QTest::newRow("tabs") << QByteArray(1024 * 1024, '\t') + "x" << 0;
    }

    void EditingStaysQuick() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        WidgetFixture f;
        QElapsedTimer timer;
        timer.start();
        qel::EditorWidget& w =
            f.Open(Opened(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        f.Picture();
        // End of a long line, type there, go home, click in the middle, select with the
        // mouse, scroll, undo.
        f.Caret(line, 0);
        QTest::keyClick(w.viewport(), Qt::Key_End);
        QTest::keyClicks(w.viewport(), QStringLiteral("ab"));
        QTest::keyClick(w.viewport(), Qt::Key_Home);
        QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(200, 40));
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, QPoint(120, 20));
        QTest::mouseMove(w.viewport(), QPoint(300, 60));
        QTest::mouseMove(w.viewport(), QPoint(400, 90));
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, QPoint(400, 90));
        QTest::keyClick(w.viewport(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(w.viewport(), Qt::Key_PageDown);
        QTest::keyClick(w.viewport(), Qt::Key_End, Qt::ControlModifier);
        w.Model().Undo();
        w.Model().Undo();
        f.Picture();
        const qint64 elapsed = timer.elapsed();
        qInfo("%s: %lld ms", QTest::currentDataTag(), elapsed);
        // Generous for a loaded machine; a quadratic step takes minutes here.
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed) + " ms"));
        QVERIFY(w.Model().CaretLine < f.Doc().Size());
    }
};

QTEST_MAIN(EditorWidgetLargeTextTest)
#include "editor_widget_large_text_test.moc"
