// A tiny HTTP/1.0 server on 127.0.0.1 for tests and screenshots: serves pages from a handler
// in the calling thread's event loop, one request per connection. It lives as long as its
// owner and never binds another address.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace vorn::testing {

struct PageRequest {
    QByteArray method;
    QByteArray target;  // path and query, as sent
    QMap<QByteArray, QByteArray> headers;  // names lowercased
    QByteArray body;
};

struct PageResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;  // answer this much later
};

class PageServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<PageResponse(const PageRequest&)>;

    explicit PageServer(Handler handler, QObject* parent = nullptr);

    quint16 Port() const { return m_server.serverPort(); }
    QString BaseAddress() const;  // http://127.0.0.1:PORT
    const QList<QByteArray>& Targets() const { return m_targets; }

private:
    void Serve(class QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<QByteArray> m_targets;
};

// Chromium switches that keep test runs off the network and quiet; call before QApplication.
void PrepareQuietWebEngine();

}  // namespace vorn::testing
