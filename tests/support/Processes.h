#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

// The processes of the system as /proc shows them, for checking what a program left running.
namespace Processes {

struct Live {
    qint64 pid = 0;
    qint64 parent = 0;
    QByteArray name;
};

// Every process that has not ended (a zombie has ended; only its parent has not looked yet).
inline std::vector<Live> live()
{
    std::vector<Live> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (open < 0 || rest.size() < 2 || rest[0] == "Z")
            continue;
        out.push_back(Live{pid, rest[1].toLongLong(), text.mid(open + 1, close - open - 1)});
    }
    return out;
}

inline bool alive(qint64 pid)
{
    for (const Live& p : live())
        if (p.pid == pid)
            return true;
    return false;
}

// The children of `pid`, their children and so on.
inline std::vector<Live> descendantsOf(qint64 pid)
{
    const std::vector<Live> all = live();
    std::vector<Live> out;
    std::vector<qint64> parents{pid};
    while (!parents.empty()) {
        const qint64 parent = parents.back();
        parents.pop_back();
        for (const Live& p : all) {
            if (p.parent == parent) {
                out.push_back(p);
                parents.push_back(p.pid);
            }
        }
    }
    return out;
}

} // namespace Processes
