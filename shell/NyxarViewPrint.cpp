#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarView.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

// The view draws nothing of its own: the traces are the display's, a child window. So printing draws the
// display as it is on the screen.

QPrinter& CNyxarView::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void CNyxarView::SetPrinterDefaults(QPrinter& printer)
{
    // The application keeps the orientation as the default printer's; without a printer it has none to
    // keep, and the page is landscape all the same.
    if (CMainFrame* frame = CMainFrame::Of(this))
        frame->GetApp().SetPrinterDefaults(2, 0);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setFromTo(1, 1);
}

bool CNyxarView::OnPreparePrinting(QPrinter& printer)
{
    SetPrinterDefaults(printer);
    QPrintDialog dialog(&printer, this);
    SetContextHelp(dialog, kPrintHelpTopic);
    dialog.setMinMax(1, 1);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return RunModal(dialog) == IDOK;
}

bool CNyxarView::OnFilePrint()
{
    QPrinter& printer = Printer();
    if (!OnPreparePrinting(printer))
        return false;
    if (PrintTo(printer))
        return true;
    ShowMessageBox(this, "The trace display could not be printed.", AppServices().AppName(),
                   MB_OK | MB_ICONERROR);
    return false;
}

void CNyxarView::OnFilePrintPreview()
{
    QPrinter& printer = Printer();
    SetPrinterDefaults(printer);
    QPrintPreviewDialog preview(&printer, this);
    SetContextHelp(preview, kPrintHelpTopic);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, this,
                     [this](QPrinter* target) { PrintTo(*target); });
    // The preview's own size hint is a strip; a page wants most of the program's window.
    if (QWidget* top = window())
        preview.resize(top->size() * 4 / 5);
    RunModal(preview);
}

bool CNyxarView::PrintTo(QPaintDevice& device)
{
    QWidget* display = m_display->Widget();
    if (!display)
        return false;
    // A display taller than the view scrolls in it: the page shows the part in sight, as the person sees
    // it, not the whole squeezed into the page's height.
    const QRect inView = display->rect().intersected(QRect(0, -display->y(), display->width(), height()));
    const QPixmap shot = display->grab(inView);
    QPainter painter;
    if (shot.isNull() || !painter.begin(&device))
        return false;
    const QRect page = painter.viewport();
    painter.drawPixmap(QRect(page.topLeft(), shot.size().scaled(page.size(), Qt::KeepAspectRatio)), shot);
    return painter.end();
}

bool CNyxarView::PrintToPdf(const QString& path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    SetPrinterDefaults(printer);
    return PrintTo(printer);
}
