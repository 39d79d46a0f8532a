#include "control/probectl/singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>

namespace probectl {

namespace {

constexpr char kBringToFront[] = "bring-to-front\n";
// A local socket connects at once or not at all; the limits only bound a peer that hangs.
constexpr int kSocketWaitMs = 2000;

}  // namespace

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::Answer);
}

QString TSingleInstance::NameFor(const QString& settingsFile) {
  const QFileInfo file(settingsFile);
  const QString path = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
  const QByteArray hash =
      QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("probectl-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool TSingleInstance::AskRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kSocketWaitMs))
    return false;
  socket.write(kBringToFront);
  const bool sent = socket.waitForBytesWritten(kSocketWaitMs);
  socket.disconnectFromServer();
  return sent;
}

bool TSingleInstance::Listen(QString& error) {
  if (server_.listen(name_))
    return true;
  // Nobody answered under the name (AskRunningInstance came first): the socket is stale.
  QLocalServer::removeServer(name_);
  if (server_.listen(name_))
    return true;
  error = server_.errorString();
  return false;
}

void TSingleInstance::Answer() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->readAll().contains(QByteArray(kBringToFront).trimmed()))
        emit BringToFrontRequested();
    });
  }
}

}  // namespace probectl
