// The search rules over a document and a stand-in for the editor and the message list.
#include "app/search.h"

#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace qel;
using namespace qel::app;

namespace {

// Q turns a UTF-16 standard string into a QString, so expectations can be written as QString
// literals and compared with QCOMPARE, which prints both sides when they differ.
QString Q(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

// Behaves as the editor and 信息框 do for the search: selecting a list line that leads to a
// line moves the caret to that line, keeping the caret's horizontal position (here: its
// column, clamped to the line).
class FakeView : public SearchView {
  public:
    explicit FakeView(std::vector<std::u16string> lines) { document.SetLines(std::move(lines)); }

    Document document;
    // caret_line is a zero-based line index, while list entries carry one-based line numbers.
    std::int32_t caret_line = 0;
    std::int32_t caret_column = 0;
    bool selection_active = false;
    std::int32_t selection_start = 0;
    std::int32_t selection_end = 0;
    // selection_line records the caret line at the moment of selecting. Selection() therefore
    // reports where the selection was made even after the caret has moved to another line.
    std::int32_t selection_line = 0;
    std::u16string go_to_text;
    std::vector<std::u16string> list;
    std::vector<ListEntry> entries;
    // A value of -1 means no list line is selected. ClearList sets it back to -1.
    std::int32_t selected = -1;
    int focus_count = 0;

    const Document& SearchDocument() const override { return document; }
    std::int32_t CaretLine() const override { return caret_line; }
    std::int32_t CaretColumn() const override { return caret_column; }
    void SetCaretColumn(std::int32_t column) override { caret_column = column; }
    // Like an editor, selecting leaves the caret column at the selection's end. In "x mov a",
    // selecting 2-5 leaves the caret at column 5.
    void SelectOnCaretLine(std::int32_t start, std::int32_t end) override {
        selection_active = true;
        selection_line = caret_line;
        selection_start = start;
        selection_end = end;
        caret_column = end;
    }
    // The fields are zeroed as well as deactivated, so a cleared selection always prints as
    // "none".
    void ClearSelection() override {
        selection_active = false;
        selection_line = selection_start = selection_end = 0;
    }
    // This does nothing because the fake has no display to repaint.
    void RefreshCaretLine() override {}
    void FocusEditor() override { ++focus_count; }
    void SetGoToLineText(const std::u16string& text) override { go_to_text = text; }
    // The shown texts and the full entries are cleared together, which keeps the two vectors
    // index-aligned for SelectListLine.
    void ClearList() override {
        list.clear();
        entries.clear();
        selected = -1;
    }
    // Each entry is kept twice: its text goes into list, which List() compares, and the whole
    // entry goes into entries, whose Line and Highlight tests inspect. Index i refers to the same
    // line in both.
    void AppendToList(const ListEntry& entry) override {
        list.push_back(entry.Text);
        entries.push_back(entry);
    }
    std::int32_t ListCount() const override { return static_cast<std::int32_t>(list.size()); }
    std::int32_t SelectedListIndex() const override { return selected; }
    // The index is always recorded, even when out of range. Only an in-range entry that carries a
    // line number moves the caret.
    void SelectListLine(std::int32_t index) override {
        selected = index;
        if (index < 0 || index >= ListCount()) return;
        if (auto n = entries[static_cast<std::size_t>(index)].Line) {
            caret_line =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(*n - 1, 0, document.Size() - 1));
            // The column is kept and only clamped to the new line's length. Column 3 on "mov b,
            // mov c" (length 12) stays 3; column 5 on "ab" becomes 2.
            const auto length = static_cast<std::int32_t>(document[caret_line].size());
            caret_column = std::min(caret_column, length);
        }
    }

    // "line:start-end" of the selection, or "none".
    QString Selection() const {
        if (!selection_active) return QStringLiteral("none");
        return QStringLiteral("%1:%2-%3")
            .arg(selection_line)
            .arg(selection_start)
            .arg(selection_end);
    }
    // List converts the shown texts into a QStringList so whole lists can be compared in one
    // QCOMPARE.
    QStringList List() const {
        QStringList out;
        for (const auto& s : list) out << Q(s);
        return out;
    }
};

}  // namespace

// QtTest runs each private slot as a test. A slot named with a _data suffix supplies the rows that
// its partner fetches with QFETCH.
class SearchTest : public QObject {
    Q_OBJECT

  private slots:
    // Blanks, tabs, punctuation (including underscore) and the control character 1 count as
    // boundaries. Digits, Latin letters, a Chinese character, DEL and NUL do not.
    void boundaryCharacters() {
        for (char16_t c : {u' ', u'\t', u'.', u',', u'_', u'(', u']', u';', u'~', u'\x01'}) {
            QVERIFY2(IsBoundaryCharacter(c), qPrintable(QString(QChar(c))));
        }
        for (char16_t c : {u'0', u'9', u'a', u'z', u'A', u'Z', u'啊', u'\x7F', u'\0'}) {
            QVERIFY2(!IsBoundaryCharacter(c), qPrintable(QString::number(c)));
        }
    }

    // Each row gives a line, the column and length of a candidate occurrence, and whether that
    // occurrence stands as a whole word.
    void wholeWordRule_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("whole");
        QTest::newRow("exactly the word") << "ab" << 0 << 2 << true;
        QTest::newRow("letter before") << "xab" << 1 << 2 << false;
        QTest::newRow("digit after") << "ab1" << 0 << 2 << false;
        QTest::newRow("blank and comma") << "x ab,y" << 2 << 2 << true;
        // Underscore is a boundary here, so "ab" inside "_ab_" counts as a whole word.
        QTest::newRow("underscore") << "_ab_" << 1 << 2 << true;
        // A Chinese character is not a boundary, so "ab" directly after one is part of a longer
        // word.
        QTest::newRow("chinese before") << "啊ab" << 1 << 2 << false;
        // Column 1 with length 2 on "ab" runs past the line's end and is rejected rather than read
        // out of range.
        QTest::newRow("past end") << "ab" << 1 << 2 << false;
    }
    void wholeWordRule() {
        QFETCH(QString, line);
        QFETCH(int, column);
        QFETCH(int, length);
        QFETCH(bool, whole);
        QCOMPARE(IsWholeWordAt(line.toStdU16String(), column, length), whole);
    }

    // Each row gives a line, the text searched, its replacement, the two options, the expected
    // line and the number of replacements.
    void replaceAllInALine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("count");
        QTest::newRow("every one") << "a=a+a"
                                   << "a"
                                   << "bb" << false << false << "bb=bb+bb" << 3;
        QTest::newRow("case off") << "Mov mov MOV"
                                  << "mov"
                                  << "x" << false << false << "x x x" << 3;
        QTest::newRow("case on") << "Mov mov MOV"
                                 << "mov"
                                 << "x" << true << false << "Mov x MOV" << 1;
        QTest::newRow("whole words only") << "ab xab ab_ ab"
                                          << "ab"
                                          << "c" << false << true << "c xab c_ c" << 3;
        // Matches do not overlap: "aa" matches at 0, scanning resumes at 2, and the single "a"
        // left cannot match. The result is "ba" with a count of 1.
        QTest::newRow("no overlap") << "aaa"
                                    << "aa"
                                    << "b" << false << false << "ba" << 1;
        // Replaced text is not scanned again. "a" becomes "aa" once, with a count of 1, instead of
        // growing.
        QTest::newRow("replacement not searched again") << "a"
                                                        << "a"
                                                        << "aa" << false << false << "aa" << 1;
        QTest::newRow("none") << "xyz"
                              << "q"
                              << "r" << false << false << "xyz" << 0;
        // An empty search text leaves the line unchanged and counts no replacements.
        QTest::newRow("empty text") << "xyz"
                                    << ""
                                    << "r" << false << false << "xyz" << 0;
        // An empty replacement deletes each occurrence; the character occurs twice, so the count
        // is 2.
        QTest::newRow("chinese to nothing") << "变量 甲乙 甲"
                                            << "甲"
                                            << "" << false << false << "变量 乙 " << 2;
    }
    void replaceAllInALine() {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QString, replacement);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(QString, result);
        QFETCH(int, count);
        // SearchOptions is filled in aggregate order: match case first, then whole word. The same
        // order appears in the stepping tests.
        const ReplacedLine replaced =
            ReplaceAllInLine(line.toStdU16String(), text.toStdU16String(),
                             replacement.toStdU16String(), SearchOptions{matchCase, wholeWord});
        QCOMPARE(QString::fromStdU16String(replaced.Text), result);
        QCOMPARE(replaced.Count, count);
    }

    // FindLiteral returns the column of the first match at or after from, or -1. The rows show
    // that *, ?, # and brackets match only themselves and act as no pattern syntax.
    void literalSearch_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("found");
        QTest::newRow("case off finds lower") << "mov a,b"
                                              << "MOV" << 0 << false << 0;
        QTest::newRow("case on misses lower") << "mov a,b"
                                              << "MOV" << 0 << true << -1;
        QTest::newRow("case on exact") << "x MOV"
                                       << "MOV" << 0 << true << 2;
        QTest::newRow("from a column") << "ab ab"
                                       << "ab" << 1 << false << 3;
        QTest::newRow("star is itself") << "a*b ab"
                                        << "*" << 0 << false << 1;
        QTest::newRow("star not a wildcard") << "abc"
                                             << "a*" << 0 << false << -1;
        QTest::newRow("question mark") << "ab?c"
                                       << "?" << 0 << false << 2;
        QTest::newRow("hash is no digit") << "12#"
                                          << "#" << 0 << false << 2;
        QTest::newRow("hash not a digit") << "123"
                                          << "#" << 0 << false << -1;
        QTest::newRow("bracket") << "x[1]"
                                 << "[1]" << 0 << false << 1;
        QTest::newRow("bracket no list") << "x1"
                                         << "[1]" << 0 << false << -1;
        QTest::newRow("chinese") << "a啊b啊"
                                 << "啊" << 2 << false << 3;
        // Half of an emoji (a surrogate pair) never matches; the whole emoji does.
        const QString grin = QStringLiteral("\U0001F600");
        const QString grinning = QStringLiteral("\U0001F601");
        QTest::newRow("whole emoji") << "a" + grin + "b" << grin << 0 << false << 1;
        // The first half alone is a lone high surrogate. It equals the code unit at column 1 but
        // is still not reported.
        QTest::newRow("first half") << "a" + grin + "b" << grin.left(1) << 0 << false << -1;
        QTest::newRow("second half") << "a" + grin + "b" << grin.right(1) << 0 << false << -1;
        // The two emoji share their high surrogate, yet searching for that half finds nothing in
        // either pair.
        QTest::newRow("same first half") << grin + grinning << grinning.left(1) << 0 << false << -1;
        // Starting at column 1 lands inside the first pair, at its low surrogate. The first emoji
        // is skipped and the whole one at column 3 (after the pair at 0-1 and "x" at 2) is found.
        QTest::newRow("from inside the pair") << grin + "x" + grin << grin << 1 << false << 3;
        QTest::newRow("longer than line") << "ab"
                                          << "abc" << 0 << false << -1;
        // A start column beyond the line's length yields -1 instead of failing.
        QTest::newRow("column past end") << "ab"
                                         << "b" << 5 << false << -1;
    }
    void literalSearch() {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(bool, matchCase);
        QFETCH(int, found);
        SearchOptions options;
        options.MatchCase = matchCase;
        QCOMPARE(FindLiteral(line.toStdU16String(), text.toStdU16String(), from, options), found);
    }

    // With whole word on, "xab ab" skips the part-word at 1 and returns 4, and "xab abc" has no
    // whole word. Without options, the first "ab" at 1 is found.
    void steppingSkipsPartWords() {
        SearchOptions whole{false, true};
        QCOMPARE(FindOccurrence(u"xab ab", u"ab", 0, whole), 4);
        QCOMPARE(FindOccurrence(u"xab abc", u"ab", 0, whole), -1);
        QCOMPARE(FindOccurrence(u"xab abc", u"ab", 0, SearchOptions{}), 1);
        QVERIFY(LineHoldsOccurrence(u"ab", u"ab", whole));
        QVERIFY(!LineHoldsOccurrence(u"xab", u"ab", whole));
        QVERIFY(LineHoldsOccurrence(u"xab", u"ab", SearchOptions{}));
        // Any whole-word occurrence lists the line, even one overlapping a rejected one.
        QVERIFY(LineHoldsOccurrence(u"xa.a. ", u"a.", whole));
    }

    // A compile's list: the problems lead to their lines and select their subjects; the
    // heading, a message about the whole program and a success's summary lead nowhere. The
    // line comes from the compiler, not from the text: a message's text may start with a
    // number of its own.
    void compileListEntries() {
        // The document declares x twice at byte addresses, then has an assignment and an opening
        // brace that is never closed. The compile fails with a heading, a line after it, a
        // duplicate-name problem and a missing-brace message.
        Document failing;
        failing.SetLines({u"$30H:x,", u"$31H:x,", u"A=#1", u"{"});
        // The file name passed to the compiler is empty here; the entries do not depend on it.
        const std::vector<ListEntry> entries = CompileListEntries(CompileDocument(failing, u""));
        QCOMPARE(entries.size(), std::size_t{4});
        QCOMPARE(Q(entries[0].Text), QStringLiteral("编译发现 2 处错误:"));
        QVERIFY(!entries[0].Line && !entries[1].Line);
        QCOMPARE(Q(entries[2].Text), QStringLiteral("2: x 重复定义!"));
        QCOMPARE(entries[2].Line, std::optional<std::int64_t>(2));
        // value_or turns a missing highlight into "-". The comparison then fails with a readable
        // value instead of dereferencing an empty optional.
        QCOMPARE(Q(entries[2].Highlight.value_or(u"-")), QStringLiteral("x"));
        QCOMPARE(Q(entries[3].Text), QStringLiteral("缺少 1 个 匹配的 }"));
        QVERIFY(!entries[3].Line);

        // Every entry of a successful compile, including its summary, lacks a line number.
        Document good;
        good.SetLines({u"A=#1"});
        for (const ListEntry& entry : CompileListEntries(CompileDocument(good, u""))) {
            QVERIFY(!entry.Line);
        }
    }

    // A search's lines lead to their lines and select what the search box holds.
    void searchListEntriesLeadToTheirLines() {
        // x occurs on the first and third lines, so FindAll should list exactly those two, with
        // one-based Line values.
        FakeView view({u"x=1", u"y=2", u"x=3"});
        SearchState state;
        FindAll(view, state, u"x", SearchOptions{});
        QCOMPARE(view.entries.size(), std::size_t{2});
        QCOMPARE(view.entries[0].Line, std::optional<std::int64_t>(1));
        QCOMPARE(view.entries[1].Line, std::optional<std::int64_t>(3));
        // Search entries carry no Highlight of their own, unlike compile problems.
        QVERIFY(!view.entries[1].Highlight);
    }

    // GoToLineIndex turns the go-to box text into a zero-based line index. The one is subtracted
    // before rounding half to even: "3.5" gives 2.5 and rounds to 2, "3.7" gives 2.7 and rounds to
    // 3. "0" and "-5" give negative indexes, and "1e30" saturates at the largest 32-bit value.
    void goToLineNumbers_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("index");  // -99: no number
        QTest::newRow("plain") << "12" << 11;
        QTest::newRow("blanks") << "  3 " << 2;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("half to even") << "3.5" << 2;
        QTest::newRow("round up") << "3.7" << 3;
        QTest::newRow("plus sign") << "+4" << 3;
        QTest::newRow("negative") << "-5" << -6;
        QTest::newRow("huge") << "1e30" << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("empty") << "" << -99;
        QTest::newRow("letters") << "abc" << -99;
        QTest::newRow("number then letters") << "12a" << -99;
        QTest::newRow("inner blank") << "1 2" << -99;
        QTest::newRow("chinese") << "十" << -99;
    }
    void goToLineNumbers() {
        QFETCH(QString, box);
        QFETCH(int, index);
        const auto result = GoToLineIndex(box.toStdU16String());
        // -99 is only this table's marker for "no number"; for those rows GoToLineIndex must
        // return nothing.
        if (index == -99) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QCOMPARE(*result, index);
        }
    }

    void findAllListsMatchingLines_data() {
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("whole word") << true << QStringList{"1: ab"};
        QTest::newRow("any part") << false << QStringList{"1: ab", "2: xab"};
    }
    void findAllListsMatchingLines() {
        QFETCH(bool, wholeWord);
        QFETCH(QStringList, listed);
        // Only the first two lines contain "ab", and only the first holds it as a whole word.
        FakeView view({u"ab", u"xab", u"cd"});
        SearchState state;
        // SearchChanged is set as if the search box had just been edited; FindAll is expected to
        // clear it.
        state.SearchChanged = true;
        FindAll(view, state, u"ab", SearchOptions{false, wholeWord});
        QCOMPARE(view.List(), listed);
        QCOMPARE(view.Selection(), QStringLiteral("0:0-2"));
        QVERIFY(!state.SearchChanged);
        // The go-to box receives the caret's one-based line from before any jump. Here that is 1;
        // in the wrap test it is 5 for caret index 4.
        QCOMPARE(Q(view.go_to_text), QStringLiteral("1"));
        // A fresh list: no line of it has had its word highlighted yet.
        QCOMPARE(state.LastMessageIndex, -1);
    }

    void findAllWithNoMatchOrEmptyText() {
        FakeView view({u"ab", u"cd"});
        // A stale list and an active selection are set up first, to show that FindAll replaces the
        // one and clears the other.
        view.list = {u"old"};
        view.selection_active = true;
        SearchState state;
        state.SearchChanged = true;
        FindAll(view, state, u"zz", SearchOptions{});
        // With no match, the list holds a single message line, the selection is cleared and
        // SearchChanged is reset.
        QCOMPARE(view.List(), QStringList{"未找到内容"});
        QCOMPARE(view.Selection(), QStringLiteral("none"));
        QVERIFY(!state.SearchChanged);

        state.SearchChanged = true;
        view.selection_active = true;
        // With empty text, the list is emptied, the selection is cleared, and SearchChanged stays
        // set.
        FindAll(view, state, u"", SearchOptions{});
        QCOMPARE(view.List(), QStringList{});
        QCOMPARE(view.Selection(), QStringLiteral("none"));
        QVERIFY(state.SearchChanged);
    }

    // Caret on line 5, matches on lines 2 and 8: the list shows both, the line-8 entry is
    // selected and its occurrence after the caret's column; then it wraps to line 2.
    void findAllStartsAtTheCaretAndWraps() {
        std::vector<std::u16string> lines(10, u"nothing");
        lines[1] = u"x mov a";       // line 2
        lines[7] = u"mov b, mov c";  // line 8
        FakeView view(lines);
        view.caret_line = 4;
        view.caret_column = 3;
        SearchState state;
        state.SearchChanged = true;
        const SearchOptions options;
        FindAll(view, state, u"MOV", options);
        QCOMPARE(view.List(), (QStringList{"2: x mov a", "8: mov b, mov c"}));
        // The selected entry is index 1, the line-8 entry: it is the first listed line at or after
        // the caret's line.
        QCOMPARE(view.selected, 1);
        QCOMPARE(Q(view.go_to_text), QStringLiteral("5"));
        // The caret kept column 3 when it moved to line 8: the occurrence at 7 is next.
        QCOMPARE(view.Selection(), QStringLiteral("7:7-10"));

        FindNext(view, state, u"MOV", options);
        QCOMPARE(view.selected, 0);
        QCOMPARE(view.Selection(), QStringLiteral("1:2-5"));

        // The rounds are counted across searches: this step used the last one, so it only
        // moves to the line-8 entry; the next search selects the occurrence there.
        QCOMPARE(state.FindRound, 1);
        FindNext(view, state, u"MOV", options);
        QCOMPARE(view.selected, 1);
        QCOMPARE(view.caret_line, 7);
        QCOMPARE(view.Selection(), QStringLiteral("1:2-5"));
        QCOMPARE(state.FindRound, 0);

        FindNext(view, state, u"MOV", options);
        QCOMPARE(view.Selection(), QStringLiteral("7:0-3"));

        FindNext(view, state, u"MOV", options);
        QCOMPARE(view.Selection(), QStringLiteral("7:7-10"));
    }

    // Uses of a name: every line whose code names it, the caret left where it was, no line
    // selected, so that the next stepping search (whole word, no case, as the caller sets
    // it) starts at the first use.
    void listUsesListsCodeNotCommentsAndStepsFromTheFirst() {
        FakeView view({u"$30H:cnt,", u"A=1 ; cnt", u"CNT=A", u"cnt2=1", u"?Cnt=0{", u"}"});
        view.caret_line = 3;
        view.caret_column = 2;
        view.list = {u"old"};
        SearchState state;
        state.SearchChanged = true;
        // LastMessageIndex is preset to 4 to show that ListUses resets it to -1.
        state.LastMessageIndex = 4;
        ListUses(view, state, u"cnt");
        QCOMPARE(view.List(), (QStringList{"1: $30H:cnt,", "3: CNT=A", "5: ?Cnt=0{"}));
        QCOMPARE(view.selected, -1);
        QCOMPARE(view.caret_line, 3);
        QCOMPARE(view.Selection(), QStringLiteral("none"));
        QVERIFY(!state.SearchChanged);
        QCOMPARE(state.LastMessageIndex, -1);

        const SearchOptions options{false, true};
        const QString steps[] = {"0:5-8", "2:0-3"};
        for (const QString& step : steps) {
            FindNext(view, state, u"cnt", options);
            QCOMPARE(view.Selection(), step);
        }

        // A name with no uses gives the single not-found line, as FindAll does.
        ListUses(view, state, u"nothing");
        QCOMPARE(view.List(), QStringList{"未找到内容"});
    }

    void findNextHonoursCaseAndWholeWordAcrossLines() {
        // With case and whole word both on, "Mov", "mover", "xmov" and "MOV" are all rejected,
        // leaving only the last line.
        FakeView view({u"Mov mover", u"xmov", u"a MOV", u"mov"});
        SearchState state;
        state.SearchChanged = true;
        const SearchOptions options{true, true};  // match case, whole word
        FindAll(view, state, u"mov", options);
        QCOMPARE(view.List(), QStringList{"4: mov"});
        QCOMPARE(view.Selection(), QStringLiteral("3:0-3"));
        // Only one listed line and nothing further on it: the search comes back to it.
        FindNext(view, state, u"mov", options);
        QCOMPARE(view.Selection(), QStringLiteral("3:0-3"));
    }

    // With no FindAll beforehand, a search with no match selects nothing and leaves FindRound at
    // 0. "b" is still found at column 1, and empty text leaves the previous selection in place.
    void findNextWithEmptyListStops() {
        FakeView view({u"ab"});
        SearchState state;
        FindNext(view, state, u"zz", SearchOptions{});
        QCOMPARE(view.Selection(), QStringLiteral("none"));
        QCOMPARE(state.FindRound, 0);
        FindNext(view, state, u"b", SearchOptions{});
        QCOMPARE(view.Selection(), QStringLiteral("0:1-2"));
        FindNext(view, state, u"", SearchOptions{});
        QCOMPARE(view.Selection(), QStringLiteral("0:1-2"));
    }

    void highlightStepsThroughTheLine() {
        FakeView view({u"x", u"abc abc ab"});
        view.list = {u"编译发现 1 处错误:", u"", u"2: abc 重复定义!"};
        view.caret_line = 1;
        view.caret_column = 5;
        SearchState state;
        const SearchOptions options;
        HighlightInLine(view, state, u"abc", options, 2);  // a new list line: from the start
        QCOMPARE(view.Selection(), QStringLiteral("1:0-3"));
        // LastMessageIndex records the list index, so a repeated call with the same index
        // continues along the line instead of starting over.
        QCOMPARE(state.LastMessageIndex, 2);
        HighlightInLine(view, state, u"abc", options, 2);
        QCOMPARE(view.Selection(), QStringLiteral("1:4-7"));
        // Only "ab" follows at column 8, and it is not "abc". The selection is cleared and the
        // caret column returns to 0, so the next call starts again at 0-3.
        HighlightInLine(view, state, u"abc", options, 2);
        QCOMPARE(view.Selection(), QStringLiteral("none"));
        QCOMPARE(view.caret_column, 0);
        HighlightInLine(view, state, u"abc", options, 2);
        QCOMPARE(view.Selection(), QStringLiteral("1:0-3"));
        // Whole word: "ab" only at the end.
        HighlightInLine(view, state, u"ab", SearchOptions{false, true}, 1);
        QCOMPARE(view.Selection(), QStringLiteral("1:8-10"));
    }
};

// QTEST_MAIN supplies main, which runs every slot of SearchTest. The moc include provides the
// Q_OBJECT meta-object code for a class defined in a .cpp file.
QTEST_MAIN(SearchTest)
#include "search_test.moc"
