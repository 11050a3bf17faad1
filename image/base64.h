#pragma once
// Base64 (RFC 4648, with padding), as data: URIs carry the images of a page.

#include <string>

std::string base64_encode(const std::string& bytes);
