// Export, import and reset of the learning from the help overlay: LearningArchiveActions with the window's file
// chooser and warning dialogs.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

void CamborinWindow::on_help_export_learning_clicked() { _learning_archive->export_learning(); }

void CamborinWindow::on_help_import_learning_clicked() { _learning_archive->import_learning(); }

void CamborinWindow::on_help_reset_learning_clicked() { _learning_archive->reset_learning(); }

}  // namespace ostrane
