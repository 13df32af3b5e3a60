#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace sim {

// inotify on a few paths: changes in the database folder (a commit writes
// its WAL file) and opens and closes of a pseudo-terminal by the station.
class FileEvents : public QObject
{
    Q_OBJECT
public:
    explicit FileEvents(QObject *parent = nullptr);
    ~FileEvents() override;

    bool isValid() const { return m_fd >= 0; }
    // A folder whose files are written.
    bool watchWrites(const QString &folder);
    // A database server's commits leave no file to watch: "written" comes every `ms` instead.
    void pollWrites(int ms);
    // A device that others open and close.
    bool watchOpens(const QString &device);

signals:
    void written();
    void opened();
    void closed();

private:
    void readEvents();

    int m_fd = -1;
    int m_writesWatch = -1;
    int m_opensWatch = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_poll;
};

} // namespace sim
