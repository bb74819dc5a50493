/*
 * Forwards what a chart bar asks to the CNyxarDoc behind it, and supplies the resolver that keeps
 * one such forwarder for the document last passed in.
 */
#include "obscharts/ObsChartDocument.h"

#include "shell/NyxarDoc.h"

#include <memory>

const CRecordingConfig* CObsChartDocument::GetConfiguration()
{
    return m_document.GetConfiguration();
}

std::string CObsChartDocument::GetConfigurationFolder() const
{
    return m_document.GetConfigurationFolder();
}

std::string CObsChartDocument::GetObsChartName() const
{
    return m_document.GetObsChartName();
}

ComPtr<IQvStudyStore> CObsChartDocument::GetObservationStore()
{
    return m_document.GetObservationStore();
}

std::string CObsChartDocument::GetStudyTitle() const
{
    return m_document.GetStudyTitle();
}

ObsChartDocumentResolver MakeObsChartDocumentResolver()
{
    struct SHeld
    {
        CNyxarDoc* document = nullptr;
        std::unique_ptr<CObsChartDocument> adapter;
    };
    // Copies of the returned function share this state; a call with a different document destroys
    // the adapter handed out before.
    auto held = std::make_shared<SHeld>();
    return [held](CNyxarDoc* document) -> IObsChartDocument*
    {
        // Null leaves the held adapter in place for the next call.
        if (!document)
            return nullptr;
        if (held->document != document)
        {
            held->adapter = std::make_unique<CObsChartDocument>(*document);
            held->document = document;
        }
        return held->adapter.get();
    };
}
