// DISPLAYDETAIL: the rows of the detail dialog as it shows them.
#include "host/driver.h"
#include "host/flows/flows.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

// The rows are read inside the answer, while the dialog is open, and before finish() ends it. The
// answer writes to a local vector, so it is forgotten before the return. If the export is missing,
// the answer does not run and the rows stay empty.
std::vector<DetailRow> detailOf(Session& session, HGLOBAL waveform) {
    std::vector<DetailRow> rows;
    session.user.answer(900, [&session, &rows](win16::DialogSession& dialog) {
        const struct {
            const char* name;
            INT16 id;
            const char* unit;
        } shown[] = {{"XINCR", 901, "S/Pt"}, {"YSCALE", 902, "V/Div"}, {"YOFF", 903, "Levels"}, {"YZERO", 904, "V"}};
        for (const auto& row : shown) rows.push_back({row.name, dialog.text(row.id), row.unit});
        session.user.finish(dialog);
    });
    auto* displayDetail = driverExport(session.driver, exports::displayDetail);
    if (displayDetail) displayDetail(session.window, session.driver, waveform, session.services);
    session.user.forget(900);
    return rows;
}
