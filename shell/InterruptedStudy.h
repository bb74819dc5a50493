#pragma once

#include <string>

class ClassRegistry;

// Remembers the study that records, so that the next start can tell of one the program left behind when it
// crashed or was killed. The note is a file of the user's data folder naming the process and the study's
// folder; a study closed in order, or a program that ends in order, takes it away.
namespace InterruptedStudy
{
// The note's file.
std::string NotePath();
// The study in `folder` records in this process.
void NoteRecording(const std::string& folder);
// No study of this process records any more.
void NoteClosed();
// The text telling of the study a program that ended while recording left behind, once: the note is taken
// away. Empty when there is none, or when the process that noted it still runs. The study is opened for
// reading only, with the registry's study store.
std::string TakeReport(const ClassRegistry& registry);
} // namespace InterruptedStudy
