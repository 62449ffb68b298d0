#include "platform/http/request.hpp"

#include "platform/http/ascii.hpp"
#include "platform/http/error.hpp"
#include "platform/http/url.hpp"

namespace platform::http {

Request::Request(std::string_view method, std::string_view target, int version)
{
    begin(method, target, version);
    parseTarget();
}

void Request::begin(std::string_view method, std::string_view target, int version)
{
    text_.clear();
    fields_.clear();
    params_.clear();
    path_.clear();
    query_ = {};
    version_ = version;
    method_ = store(method);
    target_ = store(target);
}

void Request::addHeader(std::string_view name, std::string_view value)
{
    Span storedName = store(name);
    fields_.push_back({storedName, store(value)});
}

Request::Span Request::store(std::string_view text)
{
    // The parser's limits keep a request far below 4 GiB, so 32-bit offsets do.
    Span span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())};
    text_.append(text);
    return span;
}

void Request::parseTarget()
{
    std::string_view target = this->target();
    auto parts = url::splitTarget(target);
    if (!parts || !url::percentDecode(parts->path, path_))
        throw HttpError(400);
    query_ = {};
    if (!parts->query.empty())
        query_ = {static_cast<std::uint32_t>(parts->query.data() - text_.data()),
                  static_cast<std::uint32_t>(parts->query.size())};
}

std::optional<std::string_view> Request::header(std::string_view name) const
{
    for (const Field& field : fields_)
        if (ascii::equalsIgnoringCase(view(field.name), name))
            return view(field.value);
    return std::nullopt;
}

std::string_view Request::param(std::string_view name) const
{
    for (const auto& [key, value] : params_)
        if (key == name)
            return value;
    return {};
}

bool Request::hasParam(std::string_view name) const
{
    for (const auto& param : params_)
        if (param.first == name)
            return true;
    return false;
}

void Request::setParam(std::string_view name, std::string_view value)
{
    for (auto& [key, current] : params_)
        if (key == name) {
            current = value;
            return;
        }
    params_.emplace_back(name, value);
}

}  // namespace platform::http
