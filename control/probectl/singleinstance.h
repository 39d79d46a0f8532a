// One main window per user and settings file: a second start of the program finds the first
// through a local socket, asks it to come to the front and ends. Two instances on the same
// settings would fight over the same port and overwrite each other's settings.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace probectl {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(QString name, QObject* parent = nullptr);

  // The socket's name for this user and this settings file.
  static QString NameFor(const QString& settingsFile);

  // True when an instance answers under the name; it has been asked to come to the front.
  bool AskRunningInstance();
  // Answers later starts; false (with the reason) when the name cannot be taken. A socket left
  // by an instance that ended without closing it is taken over.
  bool Listen(QString& error);
  const QString& Name() const { return name_; }

 signals:
  // A later start asked this instance to come to the front.
  void BringToFrontRequested();

 private:
  void Answer();

  QString name_;
  QLocalServer server_;
};

}  // namespace probectl
