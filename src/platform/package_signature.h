#pragma once

// Checks a downloaded package against the signing key the program was built
// with. Keys and signatures are the text of minisign files (a comment line,
// then the Base64 key or signature line; a signature adds its trusted comment
// and the signature over it), each handed over Base64-encoded as the update
// manifest and the configuration carry them.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform {

// Succeeds only when `signature_base64` is a signature of the whole file at
// `path` by the key of `public_key_base64`, and its trusted comment is signed
// too. Fails with a plain reason otherwise (malformed key or signature, another
// key's signature, changed content). Reads the file; any thread.
std::expected<void, std::string> verify_package_signature(
    std::string_view public_key_base64, std::string_view signature_base64, const std::filesystem::path& path);

}
