#pragma once
// Keeps the COM port list current while USB serial adapters come and go: the list is read
// again every few seconds and the selector is told only when it changed. Nothing here opens
// a port. The machine's list takes a while to read (every terminal of the system is looked
// at), so the first one is read on another thread while the window is still being built.

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace mdrv {

inline constexpr int PortPollIntervalMs = 1500;

// The selector's items for the ports found and a port named on the command line (listed even
// when the system does not report it), and the row of `wanted` among them (-1 if absent).
struct PortChoice {
    QStringList items;
    int selected = -1;
};
PortChoice ChoosePorts(const std::vector<std::string>& found, const QString& commandLinePort,
                       const QString& wanted);

class PortWatcher : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<std::string>()>;
    // The adapters' descriptions by port name.
    using Describer = std::function<std::map<std::string, std::string>()>;

    // Lists the machine's serial ports.
    explicit PortWatcher(QObject* parent = nullptr);
    explicit PortWatcher(Lister lister, QObject* parent = nullptr);

    // The source of the port list; the machine's serial ports by default. A list being read
    // in advance by the previous source is dropped.
    void SetLister(Lister lister);
    // The source of the descriptions; the system's own by default.
    void SetDescriber(Describer describer) { describer_ = std::move(describer); }
    std::map<std::string, std::string> Descriptions() const { return describer_(); }
    void Start() { timer_.start(PortPollIntervalMs); }
    // Reads the list now; emits PortsChanged when it differs from the last one.
    void Poll();
    const std::vector<std::string>& Ports() const { return ports_; }

signals:
    void PortsChanged();

private:
    Lister lister_;
    Describer describer_;
    std::future<std::vector<std::string>> firstList_; // read in advance, taken by the first poll
    QTimer timer_;
    std::vector<std::string> ports_;
};

} // namespace mdrv
