/*
 * Accepts loopback connections, gathers each request until its declared body has arrived, and
 * answers through the handler. A socket carries its unanswered bytes in a dynamic property, so
 * Serve can run on each arrival and parse again from the start of the buffer. Handlers run one at
 * a time inside that call, while the reply is left to a timer, so a delayed answer holds up no
 * other connection.
 */
#include "testing/page_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace vorn::testing {

namespace {

// In bytes, 1,048,576 for headers and body together; beyond it Serve drops the connection without
// an answer.
constexpr qsizetype kMaxRequest = 1 << 20;

QByteArray ReasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

PageServer::PageServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {
    // Port 0 lets the system pick a free port, so parallel runs don't compete for a fixed one.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString PageServer::BaseAddress() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(Port());
}

void PageServer::Serve(QTcpSocket* socket) {
    // TCP may split a request anywhere, even inside the blank line that ends the headers.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0 || buffer.size() > kMaxRequest) {
        if (buffer.size() > kMaxRequest) socket->abort();
        return;
    }
    PageRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // value() gives an empty field for a missing part, so a malformed request line still reaches
    // the handler.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    // Without the header this is 0 and the body is empty. With headerEnd at 100 and a length of
    // 20, the request is complete at 124 bytes.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() - headerEnd - 4 < length) return;  // wait for the rest of the body
    request.body = buffer.mid(headerEnd + 4, length);
    // Emptied so that bytes arriving later don't serve the same request again.
    socket->setProperty("buffer", QByteArray());
    m_targets.append(request.target);

    const PageResponse response = m_handler(request);
    QByteArray out = "HTTP/1.0 " + QByteArray::number(response.status) + ' ' +
                     ReasonOf(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    // The socket is the timer's context: if the client leaves during the delay, the socket is
    // deleted and the call is dropped with it.
    QTimer::singleShot(response.delayMs, socket, [socket, out] {
        socket->write(out);
        socket->disconnectFromHost();
    });
}

void PrepareQuietWebEngine() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-sync "
            "--disable-default-apps --no-first-run --disable-breakpad --disable-gpu "
            "--disable-features=Translate,MediaRouter,OptimizationHints");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
}

}  // namespace vorn::testing
