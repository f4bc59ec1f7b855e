// private to src/durable
// The journal guard: SQLite's default file layer with the files SQLite keeps
// beside a database (its rollback journal and its write-ahead log) opened,
// checked and written by the program itself.
//
// SQLite opens "<database>-journal" by name and plays a hot journal back
// into the database at its first read; it likewise opens any
// "<database>-wal" it finds beside a database that has pages and reads the
// log's pages in place of the database's, and a write in log mode goes into
// that file. A check of the names before the connection opens cannot see
// what is linked there afterwards, and a second name of another file passes
// any check of owner and mode. So the guard opens every main journal and
// every log itself, without following a link, and checks the descriptor it
// opened (journal_file.h): a regular file of this user that neither group
// nor others can write, with one link. Anything else fails the open with
// SQLITE_CANTOPEN: at a read, SQLite takes that for a hot journal or a log
// it cannot open, and at a write for a journal it cannot make; either way
// the statement fails, and neither file is read into the other or written.
// A file that passes is read, written and synchronised on that same
// descriptor, never reopened by name. Any entry at a log's name counts as a
// log to SQLite (its own test skips links that lead nowhere and empty files),
// so that whatever is there is opened, and checked, rather than passed over.
// Every other file, and every other call of the layer (testing and naming
// files, ...), goes to the layer below unchanged, except two. The removal of
// a journal or a log: beside a database file without a page SQLite removes
// whatever is at those names without opening it, and the guard lets it
// remove only a file this program could have left there (the same check, on
// the name). And the database file is handed to SQLite without shared memory
// or memory mapping: a log's index then lives in the connection's own memory
// (the connection locks its file exclusively before its first read), never
// in a "<database>-shm" file that another user could have put there.
#pragma once

namespace vesk_crypto::durable {

// Registers the guard as SQLite's default file layer, over the default that
// the first call finds; later calls change nothing, so a layer registered
// over the guard afterwards (the tests' fault layer) stays the default.
// Called before every connection is opened. False when SQLite refuses the
// registration.
bool register_journal_guard();

// Whether the guard refused a journal or a log on this thread since the
// mark was last taken or cleared; taking it clears it. The mark is also
// cleared by every journal or log the guard opens.
bool take_journal_refusal();
void clear_journal_refusal();

}  // namespace vesk_crypto::durable
