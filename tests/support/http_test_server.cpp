/*
 * Serves files from a root folder to tests over HTTP, or HTTPS when built with TLS, on a port the
 * system picks, and can answer chosen paths with scripted faults instead. The constructor makes a
 * scratch folder, optionally a test CA and a server certificate (the CA goes to ca.pem there),
 * opens the listening socket and starts the accept thread. Each accepted socket gets a thread
 * running serve, which reads request heads, records counts and range starts per path, and answers.
 * The fault table, counters, range switch, open sockets and connection threads are shared under
 * mutex_. stop wakes the accept loop, shuts the open sockets and joins every thread; the
 * destructor calls it, then removes the scratch folder.
 */
#include "tests/support/http_test_server.h"

#include "platform/testing/socket.h"
#include "platform/testing/unique_folder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#ifdef SKYLOOM_TEST_TLS
#include <csignal>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Every setup failure ends up here, so each error a test sees starts with "test server: ".
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test server: " + what);
}

#ifdef SKYLOOM_TEST_TLS
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The context has no config database, so only values that need no config section work here; "hash"
// and "keyid:always" read their key identifiers from the subject and issuer set in the context. A
// value that does not parse throws.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With no issuer the result is a self-signed CA: its issuer name is its own subject and the caller
// passes its own key as issuerKey. With an issuer it is a server certificate signed by that CA.
// Version 2 is the zero-based code for X.509 v3; validity runs from an hour back to a day ahead.
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                        long serial) {
    CertPtr cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (!issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        const bool isAddress = commonName.find_first_not_of("0123456789.") == std::string::npos;
        const std::string san = (isAddress ? "IP:" : "DNS:") + commonName;
        addExtension(cert.get(), signer, NID_subject_alt_name, san.c_str());
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("sign");
    return cert;
}
#endif

// Any path containing ".." is answered as not found, so no request reaches above the root; a name
// such as "a..b" is refused too.
bool isRefused(const std::string& path) {
    return path.find("..") != std::string::npos;
}

} // namespace

#ifndef SKYLOOM_TEST_TLS
// Declared only so Impl's pointer field compiles without OpenSSL; it then stays null.
struct SSL_CTX;
#endif

// The TLS context.
struct HttpTestServer::Impl {
    // Null for plain HTTP, and Connection then reads and writes the socket directly.
    SSL_CTX* ctx = nullptr;
#ifdef SKYLOOM_TEST_TLS
    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
    }
#endif
};

namespace {

// One connection's reads and writes, plain or through TLS. The server's stop ends both directions of
// the socket, which ends every wait here.
class Connection {
public:
    // With a context the TLS handshake runs here and blocks; a failed handshake sets ok_ false, so
    // serve's loop never reads from this connection.
    Connection(net::SocketHandle socket, [[maybe_unused]] SSL_CTX* ctx) : socket_(socket) {
#ifdef SKYLOOM_TEST_TLS
        if (ctx) {
            ssl_ = SSL_new(ctx);
            SSL_set_fd(ssl_, socket);
            if (SSL_accept(ssl_) <= 0) ok_ = false;
        }
#endif
    }
    // close_notify is sent only after a good handshake. The socket itself is closed by serve,
    // after it leaves openSockets_.
    ~Connection() {
#ifdef SKYLOOM_TEST_TLS
        if (ssl_) {
            if (ok_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
#endif
    }
    bool ok() const {
        return ok_;
    }

    // Reads one request head; false at the end of the connection.
    bool readHead(std::string& head) {
        for (;;) {
            if (const auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
                head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return true;
            }
            if (buffer_.size() > 65536) return false;
            char data[4096];
            const long n = read(data, sizeof data);
            if (n <= 0) return false;
            buffer_.append(data, static_cast<std::size_t>(n));
        }
    }

    // Loops because one send or SSL_write may take only part of the data; an error or a zero-byte
    // write returns false.
    bool write(std::string_view data) {
        while (!data.empty()) {
            long n = 0;
#ifdef SKYLOOM_TEST_TLS
            if (ssl_)
                n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
            else
#endif
                n = net::sendBytes(socket_, data);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Waits until the client closes (or sends), the server stops or the time passes; true only when the
    // time passed. A negative time waits for ever.
    bool idle(int milliseconds) {
        // waitReadable returning 0 means the wait ran out.
        return net::waitReadable(socket_, std::chrono::milliseconds(milliseconds)) == 0;
    }

private:
    // Zero or less means the end of the connection or an error; readHead treats both as the end.
    long read(char* data, std::size_t size) {
#ifdef SKYLOOM_TEST_TLS
        if (ssl_) return SSL_read(ssl_, data, static_cast<int>(size));
#endif
        return net::receive(socket_, data, size);
    }

    net::SocketHandle socket_;
#ifdef SKYLOOM_TEST_TLS
    SSL* ssl_ = nullptr;
#endif
    bool ok_ = true;
    std::string buffer_;
};

// Reason phrases for the codes this server sends; others, such as 416, go out with "Status".
std::string statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The range always runs to the file's end, e.g. start 100 of a 1000-byte file gives "bytes
// 100-999/1000".
std::string lf_contentRange(std::uint64_t start, std::uint64_t size) {
    return "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
           std::to_string(size) + "\r\n";
}

std::string head(int status, std::optional<std::uint64_t> length, const std::string& extra = {}) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
    if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
    text += extra;
    return text + "\r\n";
}

// The first byte of a "Range: bytes=N-" header, when the request has one.
std::optional<std::uint64_t> rangeStart(const std::string& request) {
    // The whole head is lowercased so the header name matches in any case; exactly one space must
    // follow the colon.
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find("\r\nrange: bytes=");
    if (at == std::string::npos) return std::nullopt;
    std::uint64_t start = 0;
    std::size_t i = at + std::string_view("\r\nrange: bytes=").size();
    // "bytes=500-" and "bytes=500-999" both give 500, since only the dash after the digits is
    // checked; "bytes=-500" gives none.
    if (i >= lower.size() || lower[i] < '0' || lower[i] > '9') return std::nullopt;
    for (; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i)
        start = start * 10 + static_cast<std::uint64_t>(lower[i] - '0');
    if (i >= lower.size() || lower[i] != '-') return std::nullopt;
    return start;
}

} // namespace

HttpTestServer::HttpTestServer(fs::path root) : HttpTestServer(std::move(root), Options{}) {}

HttpTestServer::HttpTestServer(fs::path root, Options options)
    : root_(std::move(root)), options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    std::error_code error;
    // Removed with everything in it by the destructor.
    scratch_ = os::createUniqueFolder(fs::temp_directory_path(), "skyloom-server-", error);
    if (error) fail("scratch folder: " + error.message());
    // Set in every case, but the file is written only for TLS.
    caFile_ = scratch_ / "ca.pem";

    if (options_.tls) {
#ifndef SKYLOOM_TEST_TLS
        fail("no TLS in this build");
#else
        // A write to a client that has gone must fail, not end the process (TLS writes use plain write()).
        std::signal(SIGPIPE, SIG_IGN);
        KeyPtr caKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        KeyPtr serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        if (!caKey || !serverKey) fail("key");
        CertPtr ca = makeCertificate(caKey.get(), "Skyloom Test CA", nullptr, caKey.get(), 1);
        CertPtr server = makeCertificate(serverKey.get(), options_.certificateHost, ca.get(), caKey.get(), 2);
        // The CA in PEM form, for a client told to trust only it.
        std::FILE* file = std::fopen(caFile_.c_str(), "w");
        if (!file) fail("ca file");
        PEM_write_X509(file, ca.get());
        std::fclose(file);
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ctx || SSL_CTX_use_certificate(impl_->ctx, server.get()) != 1 ||
            SSL_CTX_use_PrivateKey(impl_->ctx, serverKey.get()) != 1)
            fail("tls context");
#endif
    }

    // Port 0 lets the system pick a free port; port_ is read back after binding, and the accept
    // thread starts only once all state is set.
    listening_ = net::openTcpSocket();
    if (listening_ == net::invalidSocket) fail("socket");
    if (net::bindIpv4(listening_, true, 0) != 0) fail("bind");
    if (net::listenOn(listening_) != 0) fail("listen");
    port_ = net::localPort(listening_);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    stop();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
}

std::string HttpTestServer::baseUrl() const {
    return (options_.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// One fault per path, replacing any earlier one; the path is matched without its query.
void HttpTestServer::script(const std::string& path, ServedFault fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = std::move(fault);
}

void HttpTestServer::clearScript(const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.erase(path);
}

// Counts every request head for the path, including 404s and faulted answers.
int HttpTestServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

int HttpTestServer::totalRequests() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [path, count] : requests_)
        total += count;
    return total;
}

// One entry per request, in arrival order; -1 stands for a request without a Range header.
std::vector<std::int64_t> HttpTestServer::ranges(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = ranges_.find(path);
    return it == ranges_.end() ? std::vector<std::int64_t>{} : it->second;
}

// While ignoring, requests with a Range header get the whole file with 200.
void HttpTestServer::ignoreRanges(bool ignore) {
    std::lock_guard lock(mutex_);
    honourRanges_ = !ignore;
}

void HttpTestServer::stop() {
    // The exchange lets a second call, such as the destructor's after an explicit stop, return at
    // once.
    if (stopping_.exchange(true)) return;
    // A connection of its own wakes the accept loop, which then sees the stop.
    net::Address address;
    // acceptClient blocks until a client arrives, so without this connection the join below would
    // wait for ever.
    if (net::resolve("127.0.0.1", std::to_string(port_), true, address) == 0) {
        const auto wake = net::openTcpSocket();
        net::connectTo(wake, address);
        net::closeSocket(wake);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets ends blocked reads and idle waits in serve threads.
        for (const auto socket : openSockets_)
            net::shutdownSocket(socket);
        // The threads are joined outside the lock because each serve needs mutex_ as it ends.
        connections.swap(connections_);
    }
    for (auto& thread : connections)
        thread.join();
    net::closeSocket(listening_);
}

// stopping_ is checked after every accept, so the wake connection from stop ends the loop; a
// failed accept while running is just retried.
void HttpTestServer::acceptLoop() {
    for (;;) {
        const auto client = net::acceptClient(listening_);
        if (stopping_.load()) {
            if (client != net::invalidSocket) net::closeSocket(client);
            return;
        }
        if (client == net::invalidSocket) continue;
        std::lock_guard lock(mutex_);
        openSockets_.push_back(client);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

// The path is the request line's second word without its query, e.g. "GET /a.bin?x=1 HTTP/1.1"
// gives "/a.bin". The fault is copied under the lock, so script calls during an answer do not
// change it.
void HttpTestServer::serve(net::SocketHandle socket) {
    {
        Connection connection(socket, impl_->ctx);
        std::string request;
        while (connection.ok() && connection.readHead(request)) {
            const auto firstSpace = request.find(' ');
            const auto secondSpace = request.find(' ', firstSpace + 1);
            if (firstSpace == std::string::npos || secondSpace == std::string::npos) break;
            std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            path = path.substr(0, path.find('?'));
            std::optional<ServedFault> fault;
            const std::optional<std::uint64_t> range = rangeStart(request);
            bool honourRanges = true;
            {
                std::lock_guard lock(mutex_);
                ++requests_[path];
                ranges_[path].push_back(range ? static_cast<std::int64_t>(*range) : -1);
                honourRanges = honourRanges_;
                if (const auto it = faults_.find(path); it != faults_.end()) fault = it->second;
            }
            std::optional<std::string> file;
            // Only plain answers and Slow faults need the file. relative_path drops the leading
            // "/", so "/x" reads root_/x and not the filesystem root.
            if (!fault || fault->kind == ServedFault::Kind::Slow) {
                const fs::path filePath = root_ / fs::path(path).relative_path();
                std::ifstream in(filePath, std::ios::binary);
                if (!isRefused(path) && in && !fs::is_directory(filePath))
                    file.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            // No fault, or a Slow fault for a missing file, gets the plain answer: 404, a range or
            // the whole file.
            if (!fault || (fault->kind == ServedFault::Kind::Slow && !file)) {
                if (!file) {
                    if (!connection.write(head(404, 9) + "not found")) break;
                    continue;
                }
                if (range && honourRanges) {
                    if (*range >= file->size()) {
                        if (!connection.write(head(
                                416, 0, "Content-Range: bytes */" + std::to_string(file->size()) + "\r\n")))
                            break;
                        continue;
                    }
                    const std::string rest = file->substr(static_cast<std::size_t>(*range));
                    if (!connection.write(head(206, rest.size(), lf_contentRange(*range, file->size())) +
                                          rest))
                        break;
                    continue;
                }
                if (!connection.write(head(200, file->size()) + *file)) break;
                continue;
            }
            using Kind = ServedFault::Kind;
            // False closes the connection after this answer.
            bool keepOpen = true;
            switch (fault->kind) {
            case Kind::Status: {
                const std::string body =
                    "<html><body>error " + std::to_string(fault->status) + "</body></html>";
                keepOpen = connection.write(head(fault->status, body.size()) + body);
                break;
            }
            case Kind::Redirect:
                keepOpen = connection.write(head(302, 0, "Location: " + fault->location + "\r\n"));
                break;
            case Kind::Body:
                keepOpen = connection.write(head(fault->status, fault->body.size()) + fault->body);
                break;
            // Promises 1000 bytes, sends 100 and closes, so the client sees the body end early.
            case Kind::ShortBody:
                connection.write(head(200, 1000) + std::string(100, 'x'));
                keepOpen = false;
                break;
            // Sends exactly fault->size bytes in 64 KiB blocks, the last one cut, e.g. 100000
            // gives 65536 then 34464.
            case Kind::Oversized: {
                keepOpen = connection.write(head(200, fault->size));
                const std::string block(64 * 1024, 'x');
                for (std::uint64_t sent = 0; keepOpen && sent < fault->size; sent += block.size())
                    keepOpen = connection.write(std::string_view(block).substr(
                        0,
                        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), fault->size - sent))));
                break;
            }
            // Every chunk is a full 64 KiB, so the total rounds up to a whole number of blocks,
            // e.g. size 100000 sends two chunks, 131072 bytes.
            case Kind::OversizedChunked: {
                keepOpen = connection.write(head(200, std::nullopt, "Transfer-Encoding: chunked\r\n"));
                const std::string block(64 * 1024, 'x');
                char sizeLine[32];
                // The chunk size in hex, "10000" for 65536.
                std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", block.size());
                for (std::uint64_t sent = 0; keepOpen && sent < fault->size; sent += block.size())
                    keepOpen =
                        connection.write(sizeLine) && connection.write(block) && connection.write("\r\n");
                if (keepOpen) keepOpen = connection.write("0\r\n\r\n");
                break;
            }
            // Promises 1000 bytes, sends none and waits until the client closes or sends, or the
            // server stops.
            case Kind::Stall:
                connection.write(head(200, 1000));
                connection.idle(-1);
                keepOpen = false;
                break;
            // A range at or past the end falls back to the whole file with 200.
            case Kind::Slow: {
                std::string_view rest(*file);
                if (range && honourRanges && *range < file->size()) {
                    rest.remove_prefix(static_cast<std::size_t>(*range));
                    keepOpen =
                        connection.write(head(206, rest.size(), lf_contentRange(*range, file->size())));
                } else {
                    keepOpen = connection.write(head(200, file->size()));
                }
                // rate/10 bytes per piece with a 100 ms wait between pieces comes to about rate
                // bytes per second, e.g. rate 5000 sends 500 bytes each 100 ms; a rate below 10
                // sends one byte per piece.
                const std::size_t piece =
                    static_cast<std::size_t>(std::max<std::uint64_t>(fault->rate / 10, 1));
                while (keepOpen && !rest.empty()) {
                    keepOpen = connection.write(rest.substr(0, piece));
                    rest.remove_prefix(std::min(piece, rest.size()));
                    // Anything from the client during the wait, or its close, ends the answer.
                    if (!rest.empty() && !connection.idle(100)) keepOpen = false;
                }
                break;
            }
            // Promises 100000 bytes and sends one "x" every 200 ms for as long as the client stays
            // quiet and writes succeed.
            case Kind::Trickle:
                keepOpen = connection.write(head(200, 100000));
                while (keepOpen && connection.idle(200))
                    keepOpen = connection.write("x");
                keepOpen = false;
                break;
            }
            if (!keepOpen) break;
        }
    }
    // Runs after the Connection is gone, so the TLS shutdown precedes the close; leaving
    // openSockets_ under the lock keeps stop from shutting a closed handle.
    std::lock_guard lock(mutex_);
    openSockets_.erase(std::remove(openSockets_.begin(), openSockets_.end(), socket), openSockets_.end());
    net::closeSocket(socket);
}

} // namespace testing_support
