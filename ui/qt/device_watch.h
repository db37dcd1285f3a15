// Watches a device folder for ttyACM* nodes appearing, vanishing or being replaced.
#pragma once

#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace velmo::ui::qt {

// The ttyACM* nodes of a folder, by name, with their inode numbers, so that a
// node removed and made again between two looks still counts as a change.
QMap<QString, quint64> acmNodes(const QString& folder);

class DeviceWatch {
 public:
  // Calls onChange once for every look at the folder that finds its ttyACM*
  // nodes changed. A folder that cannot be watched is silently not watched.
  DeviceWatch(const QString& folder, std::function<void()> onChange);

  bool watching() const;

 private:
  void folderChanged();

  QString folder_;
  std::function<void()> onChange_;
  QFileSystemWatcher watcher_;
  QMap<QString, quint64> nodes_;
};

}  // namespace velmo::ui::qt
