#pragma once

// Real releases for the updater's tests: archives written with libarchive (including ones no
// honest packer makes), keys and signatures made by the minisign tool.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>

namespace UpdateFixtures {

struct Entry {
    enum Type { File, Folder, Symlink, Hardlink, Fifo };
    Entry(QString path, Type type = File, QByteArray content = {}, QString target = {},
          int mode = -1)
        : path(std::move(path))
        , type(type)
        , content(std::move(content))
        , target(std::move(target))
        , mode(mode)
    {
    }
    QString path;
    Type type = File;
    QByteArray content; // a file's bytes
    QString target;     // a link's target
    int mode = -1;      // -1: 0644 for files, 0755 for folders
};

// Writes a gzip-compressed tar of `entries`, exactly as given. False when libarchive refused.
inline bool writeArchive(const QString& path, const QList<Entry>& entries)
{
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(out);
        return false;
    }
    bool ok = true;
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        switch (e.type) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case Entry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.toUtf8().constData());
            break;
        case Entry::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.toUtf8().constData());
            break;
        case Entry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_entry_set_perm(entry, e.mode >= 0 ? e.mode : e.type == Entry::Folder ? 0755 : 0644);
        ok = ok && archive_write_header(out, entry) == ARCHIVE_OK;
        if (e.type == Entry::File && !e.content.isEmpty())
            ok = ok && archive_write_data(out, e.content.constData(), size_t(e.content.size())) ==
                           e.content.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

// The program a release holds: a script that answers --version as the app does, and otherwise
// says which version started, and with what.
inline QByteArray programSaying(const QString& version)
{
    return QStringLiteral("#!/bin/sh\n"
                          "if [ \"$1\" = --version ]; then echo \"Orvan %1\"; exit 0; fi\n"
                          "echo \"%1 $*\" >> \"$(dirname \"$0\")/../started\"\n")
        .arg(version)
        .toUtf8();
}

// A release archive as the packager makes it: one top folder with the two programs. `program`
// replaces the app's program.
inline QList<Entry> release(const QString& version, const QByteArray& program = {})
{
    const QString top = QStringLiteral("orvan-%1").arg(version);
    return {
        {top, Entry::Folder, {}, {}, 0755},
        {top + "/bin", Entry::Folder, {}, {}, 0755},
        {top + "/bin/orvan",
         Entry::File,
         program.isEmpty() ? programSaying(version) : program,
         {},
         0755},
        {top + "/bin/orvan-sidecar", Entry::File, "#!/bin/sh\n", {}, 0755},
        {top + "/share/applications/dev.orvan.Orvan.desktop",
         Entry::File,
         "[Desktop Entry]\n",
         {},
         0644},
        {top + "/VERSION", Entry::File, version.toUtf8() + "\n", {}, 0644},
    };
}

// Runs a program to its end; its output, or a test failure.
inline QByteArray run(const QString& program, const QStringList& args,
                      const QString& workingDir = {})
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// A file system of `bytes` (a tmpfs mounted for the test): a write past its size fails with
// ENOSPC, as on a full disk. Mounting needs root, as the tests run in CI; unmounted when done.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (!m_dir.isValid())
            return;
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", QStringLiteral("size=%1,mode=0700").arg(bytes), "tmpfs",
                     m_dir.path()});
        if (mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
            mount.exitCode() == 0)
            m_mounted = true;
        else
            m_why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {"-l", m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

// Skips the test where no small file system can be mounted (a developer's machine, not root).
#define REQUIRE_SMALL_DISK(disk)                                                                   \
    do {                                                                                           \
        if (!(disk).mounted())                                                                     \
            QSKIP(qPrintable("cannot mount a small file system here (run as root): " +             \
                             (disk).why()));                                                       \
    } while (false)

// The trusted comment the packager signs a release with (see scripts/package).
inline QString releaseComment(const QString& version, const QString& target)
{
    return QStringLiteral("timestamp:1760000000\tfile:orvan-%1-%2.tar.gz\tversion:%1\ttarget:%2")
        .arg(version, target);
}

// A minisign key pair without a password, in `dir`.
struct Key {
    QString publicFile;
    QString secretFile;

    // The public key as the build setting takes it: the key file's text, base64-encoded.
    QString setting() const
    {
        QFile f(publicFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toBase64())
                                           : QString();
    }

    static Key make(const QString& dir, const QString& name)
    {
        Key key{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
        run(QStringLiteral("minisign"),
            {"-G", "-W", "-f", "-p", key.publicFile, "-s", key.secretFile});
        return key;
    }

    // Signs `file`; the signature file's text. `legacy` signs the whole file (the "Ed" form).
    QString sign(const QString& file, bool legacy = false,
                 const QString& trusted = QStringLiteral("orvan release")) const
    {
        QStringList args{"-S", "-s",   secretFile, "-m", file, "-x", file + ".minisig",
                         "-t", trusted};
        if (legacy)
            args << "-l";
        run(QStringLiteral("minisign"), args);
        QFile sig(file + ".minisig");
        return sig.open(QIODevice::ReadOnly) ? QString::fromUtf8(sig.readAll()) : QString();
    }
};

// A throwaway certificate for 127.0.0.1, made by openssl in `dir`; its file (key beside it).
inline QString makeCertificate(const QString& dir)
{
    const QString cert = dir + "/cert.pem";
    run(QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", dir + "/key.pem", "-out", cert});
    return cert;
}

// The release server on loopback over TLS, serving the files of a folder (see
// tests/support/update/release_server.py for the misbehaviours its paths ask for).
class ReleaseServer {
public:
    ~ReleaseServer() { stop(); }

    bool start(const QString& folder, const QString& certificate)
    {
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(ORVAN_TEST_SOURCE_DIR "/support/update/release_server.py"),
                         "--root", folder, "--cert", certificate, "--key",
                         QFileInfo(certificate).absolutePath() + "/key.pem"});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(20000))
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).toInt();
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }
    QString address(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace UpdateFixtures
