#pragma once

#include "components/interfaces/StudyStore.h"
#include "platform/com/ComPtr.h"

#include <functional>
#include <string>

class CNyxarDoc;
class CRecordingConfig;

// What the observation chart bars ask of the document: the loaded configuration (its channels and its
// default chart), the configuration folder, the selected chart, the running study and its title.
class IObsChartDocument
{
public:
    // Null while no configuration is loaded.
    virtual const CRecordingConfig* GetConfiguration() = 0;
    // Ends with a separator.
    virtual std::string GetConfigurationFolder() const = 0;
    // The selected chart's title without ".obs"; empty when none is selected.
    virtual std::string GetObsChartName() const = 0;
    // The running study; null when there is none.
    virtual ComPtr<IQvStudyStore> GetObservationStore() = 0;
    virtual std::string GetStudyTitle() const = 0;

protected:
    ~IObsChartDocument() = default;
};

// The program's document as the bars see it.
class CObsChartDocument final : public IObsChartDocument
{
public:
    explicit CObsChartDocument(CNyxarDoc& document) : m_document(document) {}

    const CRecordingConfig* GetConfiguration() override;
    std::string GetConfigurationFolder() const override;
    std::string GetObsChartName() const override;
    ComPtr<IQvStudyStore> GetObservationStore() override;
    std::string GetStudyTitle() const override;

private:
    CNyxarDoc& m_document;
};

// Turns the document of a broadcast into the services a bar uses; null for none.
using ObsChartDocumentResolver = std::function<IObsChartDocument*(CNyxarDoc*)>;
// The program's resolver: one CObsChartDocument per bar, following the document it is given.
ObsChartDocumentResolver MakeObsChartDocumentResolver();
