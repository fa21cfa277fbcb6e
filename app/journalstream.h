#pragma once

// The descriptor is the systemd journal's stream of this service (its
// JOURNAL_STREAM names that very file): there a line starting "<3>" is logged
// at error priority, one starting "<4>" as a warning, and every other line at
// the service's own (info).
bool IsJournalStream(int fd);
