#pragma once
// What --dump writes per picture: the analysis planes as raw little-endian float32
// (three W x H planes one after the other, row-major) and the display frame as an
// 8-bit RGB PNG. Each returns false after a message on stderr when the file cannot be
// written.

#include <string>

#include "core/frame.h"

namespace korvane::dump {

bool writePlanes(const std::string& path, const Frame& frame);
bool writeDisplayPng(const std::string& path, const Frame& display);

}  // namespace korvane::dump
