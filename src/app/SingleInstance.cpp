/*
 * Keeps one copy per user and program folder running. The first copy takes a lock file in the temp
 * dir and serves a local socket. Later copies connect to it and return true, and each connection
 * emits trazerParaFrente.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

SingleInstance::SingleInstance(const QString& pastaPrograma)
{
    // The first 12 hex digits of the SHA-1 of the folder path give a short name; the uid keeps
    // users apart.
    const QByteArray h = QCryptographicHash::hash(pastaPrograma.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    nome_ = QString("velmorapdv-%1-%2").arg(getuid()).arg(QString::fromLatin1(h));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::IsAppRunning()
{
    lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(nome_ + ".lock"));
    lock_->setStaleLockTime(0);  // a crashed instance's lock is detected by its pid
    // Any failure after 100 ms counts as already running, even if the message below can't be sent.
    if (!lock_->tryLock(100)) {
        QLocalSocket s;
        s.connectToServer(nome_);
        if (s.waitForConnected(500)) {
            s.write("frente\n");
            s.waitForBytesWritten(500);
        }
        return true;
    }
    server_ = std::make_unique<QLocalServer>();
    // Clears a socket left by a crashed copy; without this, listen could fail.
    QLocalServer::removeServer(nome_);
    server_->listen(nome_);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = server_->nextPendingConnection()) {
            // Only the connection counts; the written text is never read.
            c->deleteLater();
            emit trazerParaFrente();
        }
    });
    return false;
}
