// private to src/durable
// The journal guard: SQLite's default file layer with the rollback journal
// opened, checked and written by the program itself.
//
// SQLite opens "<database>-journal" by name and plays a hot journal back
// into the database at its first read; a check of the name before the
// connection opens cannot see what is linked there afterwards, and a second
// name of another file passes any check of owner and mode. So the guard
// opens every main journal itself, without following a link, and checks the
// descriptor it opened (journal_file.h): a regular file of this user that
// neither group nor others can write, with one link. Anything else fails the
// open with SQLITE_CANTOPEN: at a read, SQLite takes that for a hot journal
// it cannot roll back, and at a write for a journal it cannot make; either
// way the statement fails, and neither file is read into the other or
// written. A journal that passes is read, written and synchronised on that
// same descriptor, never reopened by name. Every other file, and every other
// call of the layer (deleting, testing and naming files, ...), goes to the
// layer below unchanged, except the removal of a journal: beside a database
// file without a page SQLite removes whatever is at the journal's name
// without opening it, and the guard lets it remove only a file this program
// could have left there (the same check, on the name).
#pragma once

namespace vesk_crypto::durable {

// Registers the guard as SQLite's default file layer, over the default that
// the first call finds; later calls change nothing, so a layer registered
// over the guard afterwards (the tests' fault layer) stays the default.
// Called before every connection is opened. False when SQLite refuses the
// registration.
bool register_journal_guard();

// Whether the guard refused a journal on this thread since the mark was
// last taken or cleared; taking it clears it. The mark is also cleared by
// every journal the guard opens.
bool take_journal_refusal();
void clear_journal_refusal();

}  // namespace vesk_crypto::durable
