#pragma once

// What the files of the study store's implementation share: the stored texts' roots and bounds, and the
// channels' counts that a commit or save describes.
#include "components/studystore/QvStudyStore.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Lock = std::lock_guard<std::mutex>;

constexpr char kManifestRoot[] = "STUDY";
constexpr char kManifestVersion[] = "1";

// The tree of a stored text counted from above, and the text's bytes.
StoredTreeSize CountStoredTree(std::string_view text);
// The bounds of a stored text's tree, in words.
std::string TreeBounds();
// Empty when the tree of `text` keeps within the bounds, else the reason.
std::string StoredTreeTooLarge(std::string_view text);
// Loads a text of the manifest or the journal; false with the reason. Should it hold characters XML does
// not allow (written by a version that let them through), they are read as the storable rule has them, and
// nothing else changes. The rule makes three bytes of one: a text that would grow beyond `maxBytes` (what
// such a file may hold) is damage, refused with the reason the text itself gave before anything is
// expanded.
bool LoadStoredXml(XmlDocument& document, std::string_view text, std::size_t maxBytes, std::string* error);
// The bytes of `element` once the study writes what it holds, which may be more than its text took: the
// characters that were repaired as it was read take three bytes each, and the writer escapes what a text
// may hold as it is (a ">", a quote in an attribute, every "&", "<" and ">" of a CDATA section, whose text
// is written as a text). Comments and instructions, which are not kept, count as they are written.
std::size_t WrittenBytes(const XmlNode& element);
// What an item of a journal entry that cannot be read takes once it is left empty in a list of `kind`,
// beyond what its text is counted for: at least what the least text of an item placed by "at" takes
// ("<I at="1"/>"). An empty record takes no more; a summary record or a data type may.
StoredTreeSize LeftEmptyGrowth(CQvStudyList::Kind kind);

// Each channel with the samples it holds as a commit or save begins: all that the commit may describe.
using ChannelCounts = std::vector<std::pair<ComPtr<CQvStoredChannel>, std::int64_t>>;

ChannelCounts CountChannels(const CQvChannelList& list);
// The channels are described up to their counts: what a commit or save wrote.
void MarkDescribed(const ChannelCounts& counts);
std::vector<std::int64_t> SampleCounts(const ChannelCounts& counts);
