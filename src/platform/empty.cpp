// Placeholder translation unit for a folder whose code is not written yet.
