// Snapshot files of a project: "main" + epoch milliseconds + ".project", one per autosave.

/** Label of a snapshot name: its epoch-milliseconds stamp as local date and time, else the name. */
export function historyLabel(name: string): string {
  const m = /main(\d+)\.project/.exec(name);
  if (!m) return name;
  const d = new Date(Number(m[1]));
  if (Number.isNaN(d.getTime())) return name;
  return (
    d.toLocaleDateString() +
    ' - ' +
    d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' })
  );
}

/** True for a name the host counts when it looks for the latest snapshot (extension "project"). */
export function isSnapshotName(name: string): boolean {
  const dot = name.lastIndexOf('.');
  return dot > 0 && name.slice(dot + 1) === 'project';
}
