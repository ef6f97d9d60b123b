// The board's selection outlives the view: leaving the workspace and coming back keeps it.
export type BoardSelection = { paths: Set<string> };
export const boardSelection: BoardSelection = { paths: new Set() };
