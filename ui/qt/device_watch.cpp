// ttyACM* nodes of /dev (or any folder) through QFileSystemWatcher, which is inotify on Linux.
#include "ui/qt/device_watch.h"

#include <QDir>

#include <sys/stat.h>

namespace velmo::ui::qt {

// Finds changes among a folder's ttyACM* nodes by comparing snapshots of names and inode numbers.
// The constructor takes the first snapshot; each directoryChanged signal makes folderChanged()
// take another, which calls back only if the two differ.
QMap<QString, quint64> acmNodes(const QString& folder) {
  QMap<QString, quint64> nodes;
  const QDir dir(folder);
  const QStringList names = dir.entryList({QStringLiteral("ttyACM*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    // A node that vanished since the listing fails lstat and is kept with inode 0.
    nodes.insert(name, ::lstat(path.constData(), &st) == 0 ? static_cast<quint64>(st.st_ino) : 0);
  }
  return nodes;
}

DeviceWatch::DeviceWatch(const QString& folder, std::function<void()> onChange)
    : folder_(folder), onChange_(std::move(onChange)), nodes_(acmNodes(folder)) {
  watcher_.addPath(folder_);
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] { folderChanged(); });
}

bool DeviceWatch::watching() const { return watcher_.directories().contains(folder_); }

void DeviceWatch::folderChanged() {
  QMap<QString, quint64> now = acmNodes(folder_);
  if (now == nodes_) return;
  // Stored before the callback, so that a look made from inside it compares with the new state.
  nodes_ = std::move(now);
  if (onChange_) onChange_();
}

}  // namespace velmo::ui::qt
