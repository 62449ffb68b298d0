#include "platform/files/file_server.hpp"

#include "platform/files/conditional.hpp"
#include "platform/files/mime_types.hpp"
#include "platform/files/static_path.hpp"
#include "platform/http/date.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/os/console.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform::files {

using http::FileBody;
using http::formatHttpDate;
using http::HttpError;
using http::Request;
using http::Response;

namespace {

const std::string INFO_FAILURE = "Failed to get information for the file due to a file system error.";

// Errors that mean the file is simply not there; a path that cannot be resolved (a loop
// of symbolic links) names no file either.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP; }

[[noreturn]] void fail(int status, const std::string& message, const std::string& file, int error)
{
    console::warning(message + " " + file + ": " + std::strerror(error));
    throw HttpError(status, message);
}

// Opens the file, or a directory to look into; an empty body when nothing is there.
// O_NONBLOCK: should a FIFO stand there, opening it must not hang.
FileBody openFile(const std::string& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        return FileBody(fd, 0, 0);
    int error = errno;
    if (isMissing(error))
        return {};
    // Refused: the file itself may be unreadable, or a directory on the way unsearchable.
    struct stat info {};
    if (error == EACCES && ::stat(file.c_str(), &info) == 0)
        fail(403, "Forbidden", file, error);
    fail(500, INFO_FAILURE, file, error);
}

struct stat infoOf(const FileBody& body, const std::string& file)
{
    struct stat info {};
    if (::fstat(body.fd(), &info) != 0)
        fail(500, INFO_FAILURE, file, errno);
    return info;
}

FileFacts factsOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

void serve(const std::string& root, Request& request, Response& response)
{
    auto relative = resolveStaticPath(request.path());
    if (!relative)
        return;
    std::string file = root + *relative;
    FileBody body = openFile(file);
    if (body.fd() < 0)
        return;
    struct stat info = infoOf(body, file);
    if (S_ISDIR(info.st_mode)) {
        if (file.back() != '/')
            file.push_back('/');
        file.append("index.html");
        body = openFile(file);
        if (body.fd() < 0)
            return;
        info = infoOf(body, file);
    }
    if (!S_ISREG(info.st_mode))
        return;

    FileFacts facts = factsOf(info);
    std::string etag = entityTag(facts);
    std::time_t modified = info.st_mtim.tv_sec;
    response.setHeader("ETag", etag);
    response.setHeader("Last-Modified", formatHttpDate(modified));
    response.setHeader("Accept-Ranges", "bytes");

    // Preconditions before everything else, so that a resumed download never joins
    // the parts of two versions of the file.
    if (preconditionFailed(request.header("If-Match"), request.header("If-Unmodified-Since"), etag, modified))
        throw HttpError(412);
    if (isNotModified(request.header("If-None-Match"), request.header("If-Modified-Since"), etag, modified,
                      std::time(nullptr))) {
        response.setStatus(304);
        response.write({});
        return;
    }
    ByteRange range;
    if (auto header = request.header("Range"); header && rangeStillValid(request.header("If-Range"), etag, modified))
        range = parseRange(*header, facts.size);
    if (range.kind == ByteRange::Kind::unsatisfiable) {
        response.setHeader("Content-Range", "bytes */" + std::to_string(facts.size));
        throw HttpError(416);
    }
    response.setContentType(contentTypeFor(file));
    if (range.kind == ByteRange::Kind::partial) {
        response.setStatus(206);
        response.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.first + range.length - 1) + "/" +
                                                std::to_string(facts.size));
        response.sendFile(FileBody(body.release(), range.first, range.length));
        return;
    }
    response.sendFile(FileBody(body.release(), 0, facts.size));
}

}  // namespace

http::Handler fileServer(std::string root)
{
    if (root.empty() || root.back() != '/')
        root.push_back('/');
    return [root = std::move(root)](Request& request, Response& response) { serve(root, request, response); };
}

}  // namespace platform::files
