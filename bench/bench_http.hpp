#pragma once
// What the benchmarks that talk to a running service share: region request bodies and a plain
// libcurl request.

#include "core/mesh.hpp"
#include "service/json/json_writer.hpp"

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace bench {

/// {"vertices": [...], "faces": [...], ("params": [...],) members} as the client sends a region.
/// `members`, when not empty, is appended as it is (e.g. `"strategy":"balanced"`).
inline std::string region_body(const gw::Mesh &mesh, const gw::Points2 *params,
                               std::string_view members) {
    std::string body = "{\"vertices\":[";
    for (Eigen::Index i = 0; i < mesh.vertices.rows(); ++i) {
        body += i ? ",[" : "[";
        for (int k = 0; k < 3; ++k) {
            if (k)
                body += ',';
            gw::service::append_json_double(body, mesh.vertices(i, k));
        }
        body += ']';
    }
    body += "],\"faces\":[";
    for (Eigen::Index i = 0; i < mesh.faces.rows(); ++i) {
        body += i ? ",[" : "[";
        for (int k = 0; k < 3; ++k) {
            if (k)
                body += ',';
            gw::service::append_json_integer(body, mesh.faces(i, k));
        }
        body += ']';
    }
    body += ']';
    if (params) {
        body += ",\"params\":[";
        for (Eigen::Index i = 0; i < params->rows(); ++i) {
            body += i ? ",[" : "[";
            gw::service::append_json_double(body, (*params)(i, 0));
            body += ',';
            gw::service::append_json_double(body, (*params)(i, 1));
            body += ']';
        }
        body += ']';
    }
    if (!members.empty()) {
        body += ',';
        body += members;
    }
    body += '}';
    return body;
}

struct Reply {
    long status = 0; ///< 0 when the request failed
    std::string body;
};

/// GET `url`, or POST `body` as JSON when it is given.
inline Reply http_request(const std::string &url, const std::string *body,
                          long timeout_seconds = 300) {
    Reply reply;
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    auto collect = +[](char *data, std::size_t size, std::size_t count, void *target) {
        static_cast<std::string *>(target)->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace bench
