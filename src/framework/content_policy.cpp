/*
 * Builds the policy text by scanning the page for inline scripts, adding a SHA-256 digest for each
 * one it finds, and adding the storefront's origin to the frame sources when it has a usable form.
 */
#include "content_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace nurvo::fw {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string sha256_base64(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The encoded length includes the terminating NUL: a 32-byte digest needs 45 characters, cut
    // to 44 below.
    std::string out(sodium_base64_encoded_len(sizeof digest, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

} // namespace

std::string content_policy(const std::string& html, const std::string& storefront) {
    std::string scripts = "'self'";
    // Folding works byte for byte, so positions found here also fit html. The digest is taken from
    // html itself, because folded letters would give a different one.
    const std::string folded = lower(html);
    for (std::size_t at = folded.find("<script"); at != std::string::npos; at = folded.find("<script", at + 1)) {
        const std::size_t open_end = folded.find('>', at);
        if (open_end == std::string::npos) break;
        const std::size_t close = folded.find("</script", open_end);
        if (close == std::string::npos) break;
        if (folded.substr(at, open_end - at).find(" src") != std::string::npos) continue;  // a file: by origin
        scripts += " 'sha256-" + sha256_base64(html.substr(open_end + 1, close - open_end - 1)) + "'";
        at = close;
    }
    // The storefront's origin, made only of the characters an address's origin has.
    std::string frames = "'self' blob: data:";
    const std::size_t host = storefront.find("://");
    if (host != std::string::npos) {
        const std::string origin = storefront.substr(0, storefront.find('/', host + 3));
        // A space or ';' would start another source or directive in the policy, so an origin with
        // other characters is left out whole.
        if (origin.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/[]") == std::string::npos)
            frames += " " + origin;
    }
    // Inline styles are the page's own drawing; style sheets come from the program only.
    return "script-src " + scripts + "; style-src 'self' 'unsafe-inline'; frame-src " + frames + "; "
           "object-src 'none'; base-uri 'self'";
}

} // namespace nurvo::fw
