#pragma once

#include "components/interfaces/Montage.h"
#include "platform/com/ComObject.h"

#include <vector>

// The montage server's ordered collection. A collection of a kind takes only objects that offer that
// interface; one made without a kind takes any object.
class CQvCollection final : public ComObject<IQvCollection>
{
public:
    CQvCollection() = default;
    explicit CQvCollection(const IID& itemKind) : m_itemKind(itemKind), m_hasKind(true) {}

    HRESULT Item(std::int32_t index, IUnknown** item) override;
    HRESULT Count(std::int32_t* count) override;
    HRESULT Add(IUnknown* item) override;
    HRESULT Remove(std::int32_t index) override;

private:
    bool IsPosition(std::int32_t index) const;

    IID m_itemKind;
    bool m_hasKind = false;
    std::vector<ComPtr<IUnknown>> m_items;
};
