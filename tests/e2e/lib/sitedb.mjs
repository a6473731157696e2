// Reads a site's SQLite databases through the sqlite3 command, as an administrator would.
import { execFileSync } from 'node:child_process';

// Runs one read-only query and returns its rows as objects.
export function query(dbFile, sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', dbFile, sql], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}
