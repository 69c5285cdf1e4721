#pragma once
// A callgrind dump (one event, Ir) read into its total and, per function, its own cost and its
// inclusive cost (its own plus that of every call it made).

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QHash>
#include <QString>

#include <vector>

struct CallgrindCosts
{
    double own = 0;
    double inclusive = 0;
};

struct CallgrindDump
{
    double total = -1;                           // the "totals:" or "summary:" line; -1 when the dump could not be read
    QHash<QByteArray, CallgrindCosts> functions; // by full name

    // The sums over the functions whose names start with one of the given prefixes.
    CallgrindCosts sum(const std::vector<const char *> &prefixes) const
    {
        CallgrindCosts s;
        for (auto it = functions.begin(); it != functions.end(); ++it)
            for (const char *prefix : prefixes)
                if (it.key().startsWith(prefix)) {
                    s.own += it.value().own;
                    s.inclusive += it.value().inclusive;
                    break;
                }
        return s;
    }
};

inline CallgrindDump readCallgrindDump(const QString &path)
{
    CallgrindDump d;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return d;
    QHash<QByteArray, QByteArray> names; // compressed names: "(id)" -> name
    CallgrindCosts *fn = nullptr;
    bool callLine = false; // the next cost line is the inclusive cost of a call
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.startsWith("totals:") || line.startsWith("summary:")) {
            d.total = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
        } else if (line.startsWith("fn=") || line.startsWith("cfn=")) {
            const QByteArray spec = line.mid(line.indexOf('=') + 1);
            const int space = spec.indexOf(' ');
            const QByteArray id = space < 0 ? spec : spec.left(space);
            if (space >= 0)
                names.insert(id, spec.mid(space + 1));
            if (line.startsWith("fn="))
                fn = &d.functions[names.value(id, id)];
        } else if (line.startsWith("calls=")) {
            callLine = true;
        } else if (!line.isEmpty() && fn &&
                   (QChar::fromLatin1(line[0]).isDigit() || line[0] == '+' || line[0] == '-' || line[0] == '*')) {
            const double cost = line.split(' ').last().toDouble();
            fn->inclusive += cost;
            if (!callLine)
                fn->own += cost;
            callLine = false;
        }
    }
    return d;
}
