// What the study may hold, counted from above: a stored text's tree and bytes, and what a manifest or
// journal entry may take.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"
#include "platform/XmlDomStrict.h"

#include <algorithm>

// A text is read into a tree of a node per element, text, comment or instruction and of an attribute per
// attribute, some tens of bytes each: a damaged text of the largest size a manifest may have (a long run of
// "<a/>") would make a tree of gigabytes before anything in it could be refused. What starts a node ("<",
// and a text after ">") and an attribute ("=") is counted first, which bounds the tree from above, and a
// text beyond the bounds is refused unbuilt. Written again, what a text holds takes no more parts or
// attributes than it did.
StoredTreeSize CountStoredTree(std::string_view text)
{
    StoredTreeSize size;
    size.bytes = text.size();
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at != end; ++at)
    {
        size.nodes += static_cast<std::size_t>(*at == '<' || (*at == '>' && at + 1 != end && at[1] != '<'));
        size.attributes += static_cast<std::size_t>(*at == '=');
    }
    return size;
}

std::string TreeBounds()
{
    return FormatInt(static_cast<long long>(CQvStudyStore::kMaxStoredParts)) + " parts or " +
           FormatInt(static_cast<long long>(CQvStudyStore::kMaxStoredAttributes)) + " attributes";
}

std::string StoredTreeTooLarge(std::string_view text)
{
    if (CountStoredTree(text).FitsTree())
        return {};
    return "it would take more than " + TreeBounds() + ", more than a study has";
}

bool LoadStoredXml(XmlDocument& document, std::string_view text, std::size_t maxBytes, std::string* error)
{
    if (std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
    {
        *error = std::move(tooLarge);
        return false;
    }
    if (document.LoadXml(text) || (RepairedXmlSize(text) <= maxBytes &&
                                   [&]
                                   {
                                       const std::string repaired = RepairXmlCharacters(text);
                                       return repaired != text && document.LoadXml(repaired);
                                   }()))
        return true;
    *error = "it is not well-formed XML (" + document.ParseError() + ")";
    return false;
}

std::size_t WrittenBytes(const XmlNode& element)
{
    struct Counter final : pugi::xml_writer, pugi::xml_tree_walker
    {
        std::size_t bytes = 0;
        void write(const void*, std::size_t size) override { bytes += size; }
        bool for_each(pugi::xml_node& node) override
        {
            const std::string_view value = node.value();
            // Written as a reference ("&#13;") by the writer, not by the tree's print.
            if (node.type() == pugi::node_pcdata)
                bytes += 4 * static_cast<std::size_t>(std::count(value.begin(), value.end(), '\r'));
            if (node.type() == pugi::node_cdata)
            {
                std::size_t escaped = 0;
                for (const char c : value)
                    escaped += c == '&' || c == '\r' ? 5 : c == '<' || c == '>' ? 4 : 1;
                const std::size_t printed = value.size() + std::string_view("<![CDATA[]]>").size();
                bytes += escaped > printed ? escaped - printed : 0;
            }
            return true;
        }
    } counter;
    pugi::xml_node node = element.Raw();
    node.print(counter, "", pugi::format_raw, pugi::encoding_utf8);
    node.traverse(counter);
    return counter.bytes;
}

StoredTreeSize LeftEmptyGrowth(CQvStudyList::Kind kind)
{
    static const auto growth = [](CQvStudyList::Kind of)
    {
        const StoredTreeSize least = CountStoredTree("<I at=\"1\"/>");
        const StoredTreeSize empty = CountStoredTree(CQvStudyList::EmptyItemXml(of));
        const auto beyond = [](std::size_t size, std::size_t counted)
        { return size > counted ? size - counted : 0; };
        return StoredTreeSize{beyond(empty.nodes, least.nodes), beyond(empty.attributes, least.attributes),
                              beyond(empty.bytes, least.bytes)};
    };
    static const StoredTreeSize records = growth(CQvStudyList::Kind::Records);
    static const StoredTreeSize dataTypes = growth(CQvStudyList::Kind::DataTypes);
    static const StoredTreeSize summaries = growth(CQvStudyList::Kind::Summaries);
    return kind == CQvStudyList::Kind::Records     ? records
           : kind == CQvStudyList::Kind::DataTypes ? dataTypes
                                                   : summaries;
}

bool StoredTreeSize::FitsTree() const
{
    return nodes <= CQvStudyStore::kMaxStoredParts && attributes <= CQvStudyStore::kMaxStoredAttributes;
}

bool CQvStudyStore::FitsManifest(const StoredTreeSize& size) const
{
    return size.FitsTree() && size.bytes <= m_maxManifestBytes;
}
