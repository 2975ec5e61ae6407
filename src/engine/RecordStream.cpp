#include "engine/RecordStream.h"

#include "filelib/AudioFile.h"

RecordStream::RecordStream() = default;
RecordStream::~RecordStream() = default;
