// Every text number the program looks up in lang.dat has an English and a Chinese text in the
// shipped lang.dat. The numbers are collected from the sources: literal arguments of the lookup
// calls and of the helpers that pass a number on to them, the number tables those calls index, and
// the few computed numbers, whose ranges are listed here with the loop or setting they come from.
// A lookup whose number the collection cannot trace fails the test, so a new kind of call cannot
// slip past it.

#include "core/settings/ini.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <functional>
#include <map>

namespace {

// The text is stripped once, on loading, so the pattern searches below meet no call, bracket or
// comma that stands in a comment or a literal. The path is also half of the key under which a
// tracing rule is found.
struct SourceFile
{
    QString path; // relative to the source tree
    QString code; // comments and the insides of string and character literals blanked
};

// Blanks comments and literal contents, keeping every offset (and so every line number).
QString stripCode(const QString &in)
{
    QString out = in;
    enum { Code, Line, Block, Str, Chr } st = Code;
    // Characters are read from the untouched input and written to the copy, so a blank already
    // written never changes how the next character is classified. Characters are replaced one for
    // one, because lineOf() later counts lines from offsets into this copy.
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = in[i], n = i + 1 < in.size() ? in[i + 1] : QChar();
        switch (st) {
        // An apostrophe right after a letter or digit is taken as a digit separator, as in 1'000,
        // and opens no literal. Without that test the rest of the line, and more, would be blanked
        // up to the next apostrophe.
        case Code:
            if (c == '/' && n == '/')
                st = Line, out[i] = ' ';
            else if (c == '/' && n == '*')
                st = Block, out[i] = ' ';
            else if (c == '"')
                st = Str;
            else if (c == '\'' && !(i > 0 && in[i - 1].isLetterOrNumber()))
                st = Chr;
            break;
        case Line:
            if (c == '\n')
                st = Code;
            else
                out[i] = ' ';
            break;
        case Block:
            if (c == '*' && n == '/') {
                // Both closing characters are blanked and the slash is stepped over, so it cannot
                // be read again as the start of a new comment.
                out[i] = out[i + 1] = ' ';
                ++i;
                st = Code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case Str:
        case Chr:
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. The bound check covers a backslash that is the last character of the text.
            if (c == '\\') {
                out[i] = ' ';
                if (i + 1 < out.size())
                    out[++i] = ' ';
            } else if (c == (st == Str ? '"' : '\'')) {
                st = Code;
            } else {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

// The text between the bracket at `open` and its partner; -1 in *end when unbalanced.
QString bracketed(const QString &s, int open, int *end)
{
    // The character at `open` must be an opening bracket; whatever is neither ( nor { is taken for
    // [. Only brackets of that one kind are counted, so `(a[1], {2})` is closed by its last
    // character whatever the others do. Brackets inside literals would upset the count, which is
    // why the text has to come from stripCode().
    const QChar o = s[open], c = o == '(' ? ')' : o == '{' ? '}' : ']';
    int depth = 0;
    for (int i = open; i < s.size(); ++i) {
        if (s[i] == o)
            ++depth;
        else if (s[i] == c && --depth == 0) {
            *end = i;
            return s.mid(open + 1, i - open - 1);
        }
    }
    *end = -1;
    return QString();
}

// Splits at the commas outside brackets.
QStringList topLevelSplit(const QString &s, QChar sep = ',')
{
    // All three kinds of bracket share one depth, so `box, {15, 16}` gives `box` and `{15, 16}`.
    // Angle brackets are not counted. An empty text gives one empty part, not an empty list, and a
    // separator at the end leaves an empty last part.
    QStringList parts;
    int depth = 0, from = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '(' || s[i] == '{' || s[i] == '[')
            ++depth;
        else if (s[i] == ')' || s[i] == '}' || s[i] == ']')
            --depth;
        else if (s[i] == sep && depth == 0) {
            parts << s.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    parts << s.mid(from).trimmed();
    return parts;
}

// Removes white space altogether, inside the expression too, so a rule for `746 + i` still matches
// when the source is formatted differently.
QString simplified(const QString &s)
{
    return QString(s).remove(QRegularExpression(QStringLiteral("\\s+")));
}

// Counts from 1, as editors do; used only for the error messages.
int lineOf(const QString &code, int pos)
{
    return code.left(pos).count(QLatin1Char('\n')) + 1;
}

// Traces the number argument of lookup calls back to literal numbers. calls() finds the calls and
// gives each argument to evaluate(), which resolves it directly or through a rule; a Wrapper rule
// leads back into calls() for the helper's own callers, and so on until literals are reached.
// Rules have to be set before the first calls(), and errors is complete only after the last one.
// Wrapper rules must not lead round in a circle, since the recursion has no other end than a
// literal or a different rule.
class Collector
{
public:
    // How a number argument that is not a literal is traced.
    struct Rule
    {
        // Array, Field and Returns look only in the file that holds the expression, so the table
        // or function must be defined there. Wrapper and Constant search all sources. Range reads
        // no source and uses just first and last.
        enum Kind { Wrapper, Array, Field, Returns, Constant, Range } kind;
        QString name;       // wrapper function, array, table, function or constant
        int index = 0;      // argument of the wrapper, field of the table's rows
        int first = 0, last = 0;
    };

    explicit Collector(QList<SourceFile> files) : m_files(std::move(files)) {}

    // (file, argument as written without blanks) -> rule
    std::map<std::pair<QString, QString>, Rule> rules;
    // Grows over all calls() and is never cleared here; a failed trace adds a line and the
    // collection goes on, so one run reports every untraced argument.
    QStringList errors;

    // Numbers of every call of `function` (its argument `arg`) in all sources.
    QSet<int> calls(const QString &function, int arg)
    {
        QSet<int> out;
        // The name goes into the pattern as it is, and the word boundary keeps `fill` from
        // matching inside `refill`. The match ends with the opening bracket, whose position is
        // therefore one before the match's end.
        const QRegularExpression re(QStringLiteral("\\b%1\\s*\\(").arg(function));
        for (const SourceFile &f : m_files) {
            auto it = re.globalMatch(f.code);
            while (it.hasNext()) {
                const auto m = it.next();
                const int open = m.capturedEnd() - 1;
                int end = 0;
                const QStringList args = topLevelSplit(bracketed(f.code, open, &end));
                // Skipped without an error: an unbalanced call, or one with too few arguments,
                // such as a call that leaves a default argument out.
                if (end < 0 || arg >= args.size())
                    continue;
                const QString a = args[arg];
                if (isDeclaration(a) || a.isEmpty())
                    continue; // the function's own declaration or definition
                out += evaluate(f, a, lineOf(f.code, open));
            }
        }
        return out;
    }

private:
    // Tells a parameter from an expression by its form, a type followed by a name: `int n` and
    // `std::initializer_list<int> numbers` match, `r.text` and `m + 30` do not. Without this, the
    // helper's own definition would be reported as an untraced argument.
    static bool isDeclaration(const QString &a)
    {
        static const QRegularExpression decl(
            QStringLiteral("^(const\\s+)?[A-Za-z_][\\w:]*(<[^>]*>)?\\s*[*&]*\\s+[*&]*[A-Za-z_]\\w*$"));
        return decl.match(a).hasMatch();
    }

    const SourceFile *file(const QString &path) const
    {
        for (const SourceFile &f : m_files)
            if (f.path == path)
                return &f;
        return nullptr;
    }

    // The initializer of `name[...] = { ... }` in the file.
    QString initializer(const SourceFile &f, const QString &name)
    {
        // Takes the first match in the file. The size between the square brackets is skipped, so
        // the 2 in `kT[2] = {21, 22}` is not taken for a text number.
        const QRegularExpression re(QStringLiteral("\\b%1\\s*\\[[^\\]]*\\]\\s*=\\s*\\{").arg(name));
        const auto m = re.match(f.code);
        if (!m.hasMatch())
            return QString();
        int end = 0;
        return bracketed(f.code, m.capturedEnd() - 1, &end);
    }

    // `f` is the file the expression is written in, since the same argument text can mean
    // different things in different files. The forms are tried in a fixed order: outer brackets,
    // literal, braced list, choice, and only then the rules, so a rule is needed just for what the
    // source text does not show by itself.
    QSet<int> evaluate(const SourceFile &f, QString e, int line)
    {
        e = e.trimmed();
        // A pair is removed only when the first bracket closes at the last character; `(a) + (b)`
        // also starts and ends with brackets but must stay whole.
        while (e.startsWith('(') && e.endsWith(')')) {
            int end = 0;
            bracketed(e, 0, &end);
            if (end != e.size() - 1)
                break;
            e = e.mid(1, e.size() - 2).trimmed();
        }
        static const QRegularExpression literal(QStringLiteral("^\\d+$"));
        if (literal.match(e).hasMatch())
            return {e.toInt()};
        if (e.startsWith('{') && e.endsWith('}')) {
            QSet<int> out;
            for (const QString &part : topLevelSplit(e.mid(1, e.size() - 2)))
                out += evaluate(f, part, line);
            return out;
        }
        // The condition is dropped and every branch is followed, because either text may be shown.
        // `a == 3 ? 12 : (b ? 13 : 14)` gives `12` and `(b ? 13 : 14)`, and the second is split
        // again once its brackets are off: 12, 13 and 14, but not the 3. A chain without brackets
        // works too: `a ? 1 : b ? 2 : 3` splits into `1`, `b ? 2` and `3`.
        const int q = topLevelSplit(e, '?').size() > 1 ? e.indexOf('?') : -1;
        if (q >= 0) {
            const QStringList branches = topLevelSplit(e.mid(q + 1), ':');
            QSet<int> out;
            for (const QString &b : branches)
                out += evaluate(f, b, line);
            return out;
        }
        const auto r = rules.find({f.path, simplified(e)});
        if (r == rules.end()) {
            errors << QStringLiteral("%1:%2: the text number `%3` is not traced").arg(f.path).arg(line).arg(e);
            return {};
        }
        const Rule &rule = r->second;
        QSet<int> out;
        switch (rule.kind) {
        // Returns at once, so the check for an empty result at the end does not apply to helpers.
        case Rule::Wrapper:
            return calls(rule.name, rule.index);
        // The index is known only at run time, so every element of the table counts as used.
        case Rule::Array:
            for (const QString &part : topLevelSplit(initializer(f, rule.name)))
                out += evaluate(f, part, line);
            break;
        // Each row loses its own braces before it is split: with index 1, `{1, 31}, {2, 32}` gives
        // 31 and 32. Rows too short to have the field are passed over.
        case Rule::Field:
            for (const QString &row : topLevelSplit(initializer(f, rule.name))) {
                const QString inner = row.mid(1, row.size() - 2);
                const QStringList fields = topLevelSplit(inner);
                if (rule.index < fields.size())
                    out += evaluate(f, fields[rule.index], line);
            }
            break;
        // The definition must have its opening brace right after the parameter list, with no
        // closing bracket among the parameters. Only returns of a plain literal are collected from
        // its body.
        case Rule::Returns: {
            const QRegularExpression def(QStringLiteral("\\b%1\\s*\\([^)]*\\)\\s*\\{").arg(rule.name));
            const auto m = def.match(f.code);
            int end = 0;
            const QString body = m.hasMatch() ? bracketed(f.code, m.capturedEnd() - 1, &end) : QString();
            const QRegularExpression ret(QStringLiteral("\\breturn\\s+(\\d+)\\s*;"));
            auto it = ret.globalMatch(body);
            while (it.hasNext())
                if (const int n = it.next().captured(1).toInt(); n != 0) // 0: the function's "no text"
                    out += n;
            break;
        }
        // Takes the first definition in each source; if several files define the name, all their
        // values are collected.
        case Rule::Constant: {
            // An enumerator or constant, defined in any of the sources.
            const QRegularExpression def(QStringLiteral("\\b%1\\s*=\\s*(\\d+)\\b").arg(rule.name));
            for (const SourceFile &g : m_files)
                if (const auto m = def.match(g.code); m.hasMatch())
                    out += m.captured(1).toInt();
            break;
        }
        case Rule::Range:
            for (int n = rule.first; n <= rule.last; ++n)
                out += n;
            break;
        }
        // Catches a rule that has gone stale, for example after its function or constant was
        // renamed; otherwise its numbers would drop out of the test unnoticed.
        if (out.isEmpty())
            errors << QStringLiteral("%1:%2: `%3` gave no text number").arg(f.path).arg(line).arg(e);
        return out;
    }

    QList<SourceFile> m_files;
};

// Has to be set for the test run. When it is not, the path is empty: the sources would be searched
// from the working directory and lang.dat under /resources.
QString sourceDir()
{
    return qEnvironmentVariable("SLATE_SOURCE_DIR");
}

// The program's sources: every C++ file outside the tests, benchmarks, fuzz targets and builds.
QList<SourceFile> programSources()
{
    // Only the folders below the root are walked; sources lying directly in the root are not read.
    QList<SourceFile> files;
    const QDir root(sourceDir());
    for (const QString &top : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (top == QLatin1String("tests") || top == QLatin1String("fuzz") || top == QLatin1String("bench") ||
            top.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(root.filePath(top), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // The path is made relative to the root because addRules() names its files that way.
            files.append({root.relativeFilePath(f.fileName()), stripCode(QString::fromUtf8(f.readAll()))});
        }
    }
    return files;
}

Collector::Rule wrapper(const char *name, int arg)
{
    return {Collector::Rule::Wrapper, QString::fromLatin1(name), arg};
}

// A rule is keyed by file and argument text, not by function, so all uses of `n` in one file share
// one rule. A renamed variable or a moved lookup needs its entry changed here, or the test reports
// the argument as not traced.
void addRules(Collector &c)
{
    using R = Collector::Rule;
    auto add = [&c](const char *file, const char *arg, R rule) {
        c.rules[{QString::fromLatin1(file), simplified(QString::fromLatin1(arg))}] = rule;
    };
    // Helpers that hand their number argument to the lookup.
    add("shell/mainwindow.cpp", "textNo", wrapper("langAction", 0));
    add("shell/mainwindow.cpp", "tipText", wrapper("ShowTrayForm", 1));
    add("settingswindow/setconfigdetail.cpp", "n", wrapper("setGroupText", 1));
    add("settingswindow/setconfig_load.cpp", "n", wrapper("fillCombo", 1));
    add("calibration/classroom.cpp", "title", wrapper("buildFrame", 0));
    add("calibration/classroom.cpp", "n", wrapper("fixSize", 0));
    // figures() takes text numbers as its first, third and fifth arguments, so each needs a rule
    // of its own.
    add("calibration/hotkeytest.cpp", "l1", wrapper("figures", 0));
    add("calibration/hotkeytest.cpp", "l2", wrapper("figures", 2));
    add("calibration/hotkeytest.cpp", "l3", wrapper("figures", 4));
    add("factorytest/multiir_test.cpp", "textNo", wrapper("stopStarted", 1));
    add("factorytest/tube_test_dialog.cpp", "first", wrapper("tubeTextPair", 0));
    add("factorytest/tube_test_dialog.cpp", "second", wrapper("tubeTextPair", 1));
    add("factorytest/tube_test_dialog.cpp", "buttonText", wrapper("ParseRotate", 1));
    add("factorytest/tube_test_dialog.cpp", "stepButtonText", wrapper("StepMotorBy", 1));
    add("factorytest/tube_test_dialog.cpp", "r.label", {R::Field, QStringLiteral("required"), 1});
    // The class name is part of the search, because the definition is looked for as it is written
    // outside the class.
    add("peripherals/setup/setlanparam.cpp", "refusal", {R::Returns, QStringLiteral("SetLanParam::addressRefusal")});
    // Number tables.
    add("calibration/hotkeycalibrate.cpp", "kTexts[m_nPaintCount]", {R::Array, QStringLiteral("kTexts")});
    add("calibration/calibrate_paint.cpp", "s.text", {R::Field, QStringLiteral("steps"), 1});
    add("settingswindow/setconfig_actions.cpp", "f.label", {R::Field, QStringLiteral("fields"), 1});
    add("calibration/hotkeytest.cpp", "typeText", {R::Returns, QStringLiteral("boardTypeText")});
    add("factorytest/lineartest.cpp", "typeText", {R::Returns, QStringLiteral("linearBoardTypeText")});
    add("factorytest/multiir_analysis.cpp", "sideText[side]", {R::Array, QStringLiteral("sideText")});
    add("factorytest/multiir_views.cpp", "edgeText[edge]", {R::Array, QStringLiteral("edgeText")});
    add("settingswindow/setconfig_save.cpp", "kTextTooLong", {R::Constant, QStringLiteral("kTextTooLong")});
    add("settingswindow/setconfig_actions.cpp", "kTextTooLong", {R::Constant, QStringLiteral("kTextTooLong")});
    add("peripherals/setup/projectorcodeedit.cpp", "kTextTooLong", {R::Constant, QStringLiteral("kTextTooLong")});
    add("peripherals/setup/projectorcodeedit.cpp", "kTextTableFull", {R::Constant, QStringLiteral("kTextTableFull")});
    add("peripherals/setup/setap.cpp", "kTextIsTooLong", {R::Constant, QStringLiteral("kTextIsTooLong")});
    add("settingswindow/setconfig_save.cpp", "kTextTuioPortRange", {R::Constant, QStringLiteral("kTextTuioPortRange")});
    add("calibration/calibrate_paint.cpp", "kTextCalibrationRefused",
        {R::Constant, QStringLiteral("kTextCalibrationRefused")});
    // Computed numbers: a loop over consecutive texts, or the manufacturer code (0 to 26) added
    // to the first number of the manufacturer's names and version prefixes.
    add("calibration/calibrate_paint.cpp", "746 + i", {R::Range, {}, 0, 746, 748});
    add("shell/diagnose/remotediagnose.cpp", "594 + i", {R::Range, {}, 0, 594, 596});
    add("settingswindow/setconfig_load.cpp", "791 + row", {R::Range, {}, 0, 791, 794});
    // Both ends belong to the range: codes 0 to 26 give 30 to 56 here and 60 to 86 in the next
    // rule.
    add("shell/mainwindow_tools.cpp", "m + 30", {R::Range, {}, 0, 30, 56});
    add("shell/mainwindow_tools.cpp", "m + 60", {R::Range, {}, 0, 60, 86});
}

} // namespace

using slate::settings::IniFile;

class TstLangNumbers : public QObject
{
    Q_OBJECT

private slots:
    void everyUsedNumberHasBothLanguages()
    {
        Collector c(programSources());
        addRules(c);
        QSet<int> used = c.calls(QStringLiteral("GetLangStr"), 0);
        used += c.calls(QStringLiteral("GetLocalStr"), 0);
        // Checked before any text is looked up: with an untraced argument the set is incomplete,
        // and a missing text could go unnoticed.
        if (!c.errors.isEmpty())
            QFAIL(qPrintable(c.errors.join('\n')));

        // The collection reaches the numbers of the hotkey page's header and strip lines, the
        // update and the diagnosis windows.
        for (int n : {2, 3, 4, 5, 300, 307, 313, 314, 315, 318, 319, 320, 330, 331, 475, 531, 532, 688, 707, 400,
                      401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 593, 594, 595, 596,
                      597, 598, 599, 600, 10, 650, 160})
            QVERIFY2(used.contains(n), qPrintable(QStringLiteral("text %1 not collected").arg(n)));

        // Read as the program reads its texts.
        const QString lang = sourceDir() + QStringLiteral("/resources/Config/lang.dat");
        // Gathers all gaps before failing, so one run names them all, as number and language. A
        // text of blanks only counts as missing. The numbers are sorted because a set has no
        // useful order.
        QStringList missing;
        QList<int> sorted = used.values();
        std::sort(sorted.begin(), sorted.end());
        for (int n : sorted)
            for (const char *code : {"ENG", "CHS"})
                if (IniFile::readOne(lang, IniFile::Utf8, QStringLiteral("STRID_%1/LANG_%2").arg(n).arg(QLatin1String(code)),
                                     QString())
                        .trimmed()
                        .isEmpty())
                    missing << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(code));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("lang.dat lacks: ") + missing.join(QStringLiteral(", "))));
    }

    // The collection itself: literals, branches of a choice, braced lists, helpers, tables and
    // an untraced argument, on a small made-up source.
    void collectsFromEveryKindOfUse()
    {
        // The 99 in the comment and the 98 in the string must not be collected, which tests
        // stripCode() along with the tracing. The 3 in the condition, the array size and the first
        // field of each row must stay out as well.
        const QString code = stripCode(QStringLiteral(
            "QString GetLangStr(int n);\n"
            "void fill(QComboBox *b, std::initializer_list<int> numbers) { for (int n : numbers) GetLangStr(n); }\n"
            "static const int kT[2] = {21, 22};\n"
            "enum { kNote = 51 };\n"
            "const struct { int a, text; } rows[] = {{1, 31}, {2, 32}};\n"
            "int pick(int t) { switch (t) { case 0: return 41; default: return 42; } }\n"
            "void f() {\n"
            "  GetLangStr(11); GetLangStr(a == 3 ? 12 : (b ? 13 : 14)); // GetLangStr(99)\n"
            "  QString s = \"GetLangStr(98)\"; fill(box, {15, 16});\n"
            "  GetLangStr(kT[i]); GetLangStr(r.text); GetLangStr(pick(x)); GetLangStr(500 + i);\n"
            "  GetLangStr(kNote); GetLangStr(unknown);\n"
            "}\n"));
        Collector c({{QStringLiteral("a.cpp"), code}});
        using R = Collector::Rule;
        // These keys bypass the helper in addRules() that removes blanks, so they are written
        // without any, as in `500+i`.
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("n")}] = wrapper("fill", 1);
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("kT[i]")}] = {R::Array, QStringLiteral("kT")};
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("r.text")}] = {R::Field, QStringLiteral("rows"), 1};
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("pick(x)")}] = {R::Returns, QStringLiteral("pick")};
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("kNote")}] = {R::Constant, QStringLiteral("kNote")};
        c.rules[{QStringLiteral("a.cpp"), QStringLiteral("500+i")}] = {R::Range, {}, 0, 500, 501};
        const QSet<int> used = c.calls(QStringLiteral("GetLangStr"), 0);
        QCOMPARE(used, (QSet<int>{11, 12, 13, 14, 15, 16, 21, 22, 31, 32, 41, 42, 51, 500, 501}));
        // Comparing the whole list also proves that no other argument raised an error. The 11 is
        // the line of the made-up source that holds `unknown`, so the line count is tested after
        // stripping.
        QCOMPARE(c.errors, QStringList{QStringLiteral("a.cpp:11: the text number `unknown` is not traced")});
    }
};

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TstLangNumbers)
#include "tst_lang_numbers.moc"
