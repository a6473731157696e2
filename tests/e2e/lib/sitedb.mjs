// Reads a site's SQLite databases through the sqlite3 command, as an administrator would.
import { execFileSync } from 'node:child_process';

// Runs one read-only query and returns its rows as objects.
export function query(dbFile, sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', dbFile, sql], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

// Runs one statement that changes the database (setting up what a test needs).
export function execute(dbFile, sql) {
  execFileSync('sqlite3', [dbFile, sql], { encoding: 'utf8' });
}
