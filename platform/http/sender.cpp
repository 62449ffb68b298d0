#include "platform/http/sender.hpp"

#include "platform/http/deadline.hpp"
#include "platform/http/response.hpp"
#include "platform/os/signal_block.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <csignal>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto USE_TUPLE = asio::as_tuple(asio::use_awaitable);

// Files up to this size go out in one write with the headers. The head buffer that
// carries them is kept for the next answer only up to RETAINED_HEAD.
constexpr std::uint64_t SMALL_FILE = 16384;
constexpr std::size_t RETAINED_HEAD = 4096;

// Waits until the socket takes more bytes; false when it never will or the client
// took none for the stall time. The time runs from the last bytes it took, so that
// a slow client that keeps reading is never cut off.
asio::awaitable<bool> writable(tcp::socket& socket, StallWatch& watch)
{
    if (watch.progress) {
        watch.deadline.arm(watch.stall);
        watch.progress = false;
    }
    auto [ec] = co_await socket.async_wait(tcp::socket::wait_write, USE_TUPLE);
    co_return !ec;
}

// A whole write, the deadline moved on whenever the client has taken part of it and
// more is to wait for; a write that goes out at once costs no clock reading.
template <class Buffers>
asio::awaitable<bool> writeAll(tcp::socket& socket, const Buffers& buffers, StallWatch& watch)
{
    const std::size_t size = asio::buffer_size(buffers);
    std::size_t taken = 0;
    auto progress = [&](const boost::system::error_code& ec, std::size_t total) {
        if (total > taken && total < size) {
            taken = total;
            watch.deadline.arm(watch.stall);
        }
        return asio::transfer_all()(ec, total);
    };
    auto [ec, written] = co_await asio::async_write(socket, buffers, progress, USE_TUPLE);
    co_return !ec;
}

// Sends the headers with MSG_MORE, so that the kernel puts the first bytes of the
// file into the same packet despite TCP_NODELAY.
asio::awaitable<bool> sendCorked(tcp::socket& socket, std::string_view data, StallWatch& watch)
{
    while (!data.empty()) {
        ssize_t sent = ::send(socket.native_handle(), data.data(), data.size(), MSG_NOSIGNAL | MSG_MORE);
        if (sent >= 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            watch.progress = watch.progress || sent > 0;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!co_await writable(socket, watch))
                co_return false;
        } else if (errno != EINTR) {
            co_return false;
        }
    }
    co_return true;
}

// sendfile(2) has no MSG_NOSIGNAL: a client that has gone would raise SIGPIPE, which
// ends the process unless someone set it aside.
ssize_t sendfileWithoutSigpipe(int socket, int file, off_t* offset, std::size_t count)
{
    SignalBlock block{SIGPIPE};
    const ssize_t sent = ::sendfile(socket, file, offset, count);
    // Also when it reports bytes sent: it may have failed after a first part.
    block.discardRaised();
    return sent;
}

asio::awaitable<bool> sendFileBody(tcp::socket& socket, const FileBody& file, StallWatch& watch)
{
    off_t offset = static_cast<off_t>(file.offset());
    std::uint64_t left = file.length();
    while (left > 0) {
        std::size_t count = left < (1u << 30) ? static_cast<std::size_t>(left) : (1u << 30);
        ssize_t sent = sendfileWithoutSigpipe(socket.native_handle(), file.fd(), &offset, count);
        if (sent > 0) {
            left -= static_cast<std::uint64_t>(sent);
            watch.progress = true;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!co_await writable(socket, watch))
                co_return false;
        } else if (sent == 0 || errno != EINTR) {
            // The file shrank under us, or the client went away: the answer cannot be whole.
            co_return false;
        }
    }
    co_return true;
}

// Appends the file's bytes to out; false when the file ended early or could not be read.
bool appendFile(std::string& out, const FileBody& file)
{
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(file.length()));
    auto offset = static_cast<off_t>(file.offset());
    while (at < out.size()) {
        ssize_t count = ::pread(file.fd(), out.data() + at, out.size() - at, offset);
        if (count > 0) {
            at += static_cast<std::size_t>(count);
            offset += count;
        } else if (count == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ResponseSender::gatherBody(const Response& response, Framing framing)
{
    switch (response.body()) {
    case Response::Body::whole:
        if (!response.wholeBody().empty())
            buffers_.push_back(asio::buffer(response.wholeBody()));
        return;
    case Response::Body::stream: {
        const GatheredBody& stream = response.stream();
        bool chunked = framing == Framing::chunked;
        if (chunked && !stream.empty())
            writeChunkSize(head_, stream.size());
        stream.forEachPiece([this](std::string_view piece) { buffers_.push_back(asio::buffer(piece)); });
        if (!chunked)
            return;
        // A broken-off answer gets no last chunk, so the client sees that it is incomplete.
        static constexpr std::string_view CHUNK_END = "\r\n";
        static constexpr std::string_view LAST_CHUNK = "0\r\n\r\n";
        static constexpr std::string_view CHUNK_END_AND_LAST = "\r\n0\r\n\r\n";
        if (response.truncated()) {
            if (!stream.empty())
                buffers_.push_back(asio::buffer(CHUNK_END));
        } else {
            buffers_.push_back(asio::buffer(stream.empty() ? LAST_CHUNK : CHUNK_END_AND_LAST));
        }
        return;
    }
    case Response::Body::file:
    case Response::Body::none: return;
    }
}

asio::awaitable<bool> ResponseSender::send(tcp::socket& socket, const Response& response,
                                           const AnswerContext& context, Deadline& deadline,
                                           std::chrono::steady_clock::duration stall)
{
    StallWatch watch{deadline, stall};
    deadline.arm(stall);
    bool sent = co_await sendArmed(socket, response, context, watch);
    deadline.disarm();
    co_return sent;
}

asio::awaitable<bool> ResponseSender::sendArmed(tcp::socket& socket, const Response& response,
                                                const AnswerContext& context, StallWatch& watch)
{
    Framing framing = framingOf(response, context.version);
    head_.clear();
    writeHead(head_, response, context, framing);
    bool withBody = framing != Framing::none && !context.headRequest;

    if (withBody && response.body() == Response::Body::file) {
        // A small file costs less read behind the headers and sent with them in one
        // write than sent apart through sendfile, which also needs SIGPIPE set aside.
        if (response.file().length() <= SMALL_FILE) {
            bool whole = appendFile(head_, response.file());
            if (whole)
                whole = co_await writeAll(socket, asio::buffer(head_), watch);
            if (head_.capacity() > RETAINED_HEAD)
                std::string().swap(head_);
            co_return whole;
        }
        co_return co_await sendCorked(socket, head_, watch) && co_await sendFileBody(socket, response.file(), watch);
    }

    buffers_.clear();
    // The head buffer goes in last-minute: gathering may append a chunk size to it.
    buffers_.emplace_back();
    if (withBody)
        gatherBody(response, framing);
    buffers_.front() = asio::buffer(head_);
    co_return co_await writeAll(socket, buffers_, watch);
}

}  // namespace platform::http
