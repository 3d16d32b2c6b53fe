// The host command that reads a distributor's bill on this computer.
#pragma once

#include "framework/app.h"
#include "platform/reading.h"

namespace nurvo::host {

// Runs on the worker pool: reads the raw body as a picture, or as a PDF when
// the header "x-kind" is exactly "pdf".
void ocr_read(fw::App& app, fw::CommandMessage& m);

// Tests read through a planted platform; null puts the computer's own back.
void plant_reading_platform(platform::ReadingPlatform* planted);

} // namespace nurvo::host
