#pragma once

#include <QByteArray>

// A small PNG with a colour gradient: clipboard content that is not text.
namespace SampleImage {

QByteArray png();

} // namespace SampleImage
