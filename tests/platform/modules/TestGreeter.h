/*
 * Holds the interface that the test modules implement and the ids they register under, so both
 * sides of a lookup share one definition.
 */
#pragma once

#include "platform/com/ComObject.h"

#include <string>

// Interface of the classes in the test component modules.
class ITestGreeter : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{6EE9775C-7177-48C3-9CBB-7D54A91683BC}");
    virtual HRESULT Greet(std::string* text) = 0;

protected:
    // Protected, so outside code cannot delete a greeter through an interface pointer.
    ~ITestGreeter() = default;
};

constexpr CLSID CLSID_ModuleGreeter = MakeGuid("{714C6C4E-8F63-49F4-88B1-A22B5480F2F7}");
constexpr CLSID CLSID_FailingModuleGreeter = MakeGuid("{09ED5712-B0D5-4706-BF13-FC7CA9B0BCFD}");
constexpr CATID CATID_TestGreeters = MakeGuid("{2B0C8E51-6A4D-4F0B-9C1E-7D3A5F6B8C90}");
