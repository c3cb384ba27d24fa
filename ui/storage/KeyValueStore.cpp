/*
 * Holds text values in memory and mirrors them to one JSON file through a writer object on a
 * second thread. A change marks a write as due, and the next event-loop turn encodes all values
 * and queues the bytes to the writer. The writer's signals come back to the store's own thread,
 * where failures start a retry timer. Flushing relies on the writer taking its calls in the order
 * they were queued.
 */
#include "ui/storage/KeyValueStore.h"

#include "common/JsonLines.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <mutex>

// Lives on its own thread so that the UI never waits for the disk.
class KeyValueWriter : public QObject {
    Q_OBJECT
public:
    explicit KeyValueWriter(QString path)
        : m_path(std::move(path))
    {
    }

    // Called from the store's thread while write() may be setting the error on the writer's
    // thread, hence the lock.
    QString lastError() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastError;
    }

public Q_SLOTS:
    void write(const QByteArray& bytes)
    {
        QString error;
        QSaveFile file(m_path);
        // Unbuffered: a write the disk refuses fails here, not in a flush inside commit(), which
        // would still put the short file in place of the good one.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            error = file.errorString();
        } else {
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            if (file.write(bytes) != bytes.size()) {
                error = file.errorString();
                // Without this, the file could still be committed; cancelling discards the
                // temporary file and leaves the existing one untouched.
                file.cancelWriting();
            } else if (!file.commit()) {
                error = file.errorString();
            }
        }
        {
            // Locked only for the assignment, so lastError() never waits for the disk. A
            // successful write stores an empty text and so clears an earlier failure.
            std::lock_guard lock(m_mutex);
            m_lastError = error;
        }
        if (!error.isEmpty())
            Q_EMIT failed(QStringLiteral("Could not save %1: %2").arg(m_path, error));
        else
            Q_EMIT written();
    }

    // Does nothing itself: once a queued call to it has run, every write queued before it has run
    // too. flush() waits on that.
    void barrier() {}

Q_SIGNALS:
    void failed(const QString& message);
    void written();

private:
    QString m_path;
    mutable std::mutex m_mutex;
    QString m_lastError;
};

KeyValueStore::KeyValueStore(const QString& filePath, QObject* parent)
    : KeyValueStore(filePath, {}, parent)
{
}

KeyValueStore::KeyValueStore(const QString& filePath, SetAside setAside, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    // The shorter constructor passes an empty function, which means a plain rename.
    if (!setAside)
        setAside = [](const QString& from, const QString& to) {
            return QFile::rename(from, to);
        };
    // Loaded before the writer thread exists, so nothing can write the file while it is read or
    // moved.
    load(setAside);
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("key-value writer"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The finished connection below deletes it instead.
    m_writer = new KeyValueWriter(m_filePath);
    m_writer->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    // With this as the receiver on another thread, the signals are queued and handled in the
    // store's thread, so m_failing and m_retry need no lock.
    connect(m_writer, &KeyValueWriter::failed, this, [this](const QString& message) {
        qWarning().noquote() << message;
        m_failing = true;
        // Tried again even if nothing changes, until it works.
        m_retry.start();
        Q_EMIT writeFailed(message);
    });
    connect(m_writer, &KeyValueWriter::written, this, [this] {
        // Each write carries all values, so one success makes a pending retry needless.
        m_retry.stop();
        if (m_failing) {
            m_failing = false;
            Q_EMIT writeRecovered();
        }
    });
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &KeyValueStore::writeNow);
    m_thread->start();
}

KeyValueStore::~KeyValueStore()
{
    // Everything changed so far reaches the disk before the writer stops.
    (void)flush();
    m_thread->quit();
    m_thread->wait();
}

// A missing file is simply an empty store. One that cannot be opened or parsed is moved aside, and
// the outcome decides whether this run may write.
void KeyValueStore::load(const SetAside& setAside)
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        auto parsed = JsonLines::parseObject(std::string_view(bytes.constData(), bytes.size()));
        if (!parsed) {
            problem = QStringLiteral("not a JSON object");
        } else {
            for (auto it = parsed->begin(); it != parsed->end(); ++it) {
                if (!it.value().is_string())
                    continue; // only text values belong here; anything else is not ours
                const QString key = QString::fromStdString(it.key());
                m_values.insert(key, QString::fromStdString(it.value().get<std::string>()));
                m_order.append(key);
            }
            return;
        }
    }
    // Keep the unreadable file for the user to inspect; start afresh beside it.
    const QString stem = m_filePath + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = stem;
    // A name already taken gets -2, then -3 and so on, so an earlier copy is not replaced.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    const bool moved = setAside(m_filePath, aside);
    // A file that is still in place is never written over: it may hold what the user needs.
    m_writable = moved;
    m_loadProblem =
        QStringLiteral("Could not read %1 (%2); %3")
            .arg(m_filePath, problem,
                 moved ? QStringLiteral("kept it as %1").arg(aside)
                       : QStringLiteral("left it in place; changes are not saved this run"));
    qWarning().noquote() << m_loadProblem;
}

std::optional<QString> KeyValueStore::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QString KeyValueStore::value(const QString& key, const QString& fallback) const
{
    return m_values.value(key, fallback);
}

QStringList KeyValueStore::keys() const
{
    return m_order;
}

void KeyValueStore::setValue(const QString& key, const QString& value)
{
    const auto it = m_values.find(key);
    if (it != m_values.end()) {
        // Storing an equal value causes neither a write nor a signal.
        if (*it == value)
            return;
        *it = value;
    } else {
        m_values.insert(key, value);
        m_order.append(key);
    }
    scheduleWrite();
    Q_EMIT changed(key);
}

void KeyValueStore::remove(const QString& key)
{
    if (!m_values.remove(key))
        return;
    m_order.removeOne(key);
    scheduleWrite();
    Q_EMIT changed(key);
}

// Ten changes in one event-loop turn set the flag once and lead to one write.
void KeyValueStore::scheduleWrite()
{
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // flush() may have written in the meantime and cleared the flag; the timer then has
        // nothing left to do.
        if (m_writeScheduled)
            writeNow();
    });
}

// Also called by the retry timer, when no change is due. The flag is cleared even if the store is
// not writable.
void KeyValueStore::writeNow()
{
    m_writeScheduled = false;
    if (!m_writable)
        return;
    Json doc = Json::object();
    for (const QString& key : std::as_const(m_order))
        doc[key.toStdString()] = m_values.value(key).toStdString();
    const QByteArray bytes = JsonLines::encode(doc);
    // The bytes are a snapshot, so values may change while the writer works; queued order makes
    // the newest snapshot the last one written.
    QMetaObject::invokeMethod(m_writer, "write", Qt::QueuedConnection, Q_ARG(QByteArray, bytes));
}

// With nothing due it still waits for writes under way and reports the last error, so an earlier
// failure keeps showing until a write succeeds.
Result<void> KeyValueStore::flush()
{
    if (m_writeScheduled)
        writeNow();
    if (!m_writable)
        return Failure{QStringLiteral("Could not save %1: it could not be read or set aside, "
                                      "so it is left as it is")
                           .arg(m_filePath)};
    // Blocks until the writer has worked through its queue. Called from the writer's own thread,
    // this would deadlock.
    QMetaObject::invokeMethod(m_writer, "barrier", Qt::BlockingQueuedConnection);
    const QString error = m_writer->lastError();
    if (!error.isEmpty())
        return Failure{QStringLiteral("Could not save %1: %2").arg(m_filePath, error)};
    return {};
}

#include "KeyValueStore.moc"
