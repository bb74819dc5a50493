#pragma once

#include <cstdint>
#include <string>

class CNyxarDoc;
class PropertyGrid;
class PropertyItem;
class QComboBox;
struct SDragInfo;

// The receiving side of the document's broadcast: every docking bar inherits it beside its window base.
// The document calls Notify with a code of res/BroadcastCodes.h; a receiver acts on the codes it knows
// and ignores the others. The interface is part of the bar and lives and dies with it.
class CToolBarNotifier
{
public:
    virtual ~CToolBarNotifier() = default;
    virtual void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) {}
};

// The main frame's services to the view and to the two input grids.
class CFrameNotifier
{
public:
    // True when a physical input or a user input already bears the name; both grids ask the same.
    virtual bool IsNameInUse(const std::string& inputName) = 0;
    // Applies a finished drag of a trace or a dropped input to the trace panes.
    virtual void ApplyPaneEdit(const SDragInfo* drag) = 0;
    // True while an input is being dragged out of the physical-inputs grid.
    virtual void SetDocumentFlag(bool dragging) = 0;

protected:
    ~CFrameNotifier() = default;
};

// The owner of a property bar: fills its object list and hears about selections and edits.
class CPropertiesNotifier
{
public:
    virtual ~CPropertiesNotifier() = default;
    // True when objects were listed.
    virtual bool FillObjectList(QComboBox* objects, PropertyGrid* properties) = 0;
    virtual void OnPropertyChanged(PropertyGrid* properties, QComboBox* objects, PropertyItem* edited) = 0;
    virtual void OnObjectSelected(PropertyGrid* properties, QComboBox* objects) = 0;
};
