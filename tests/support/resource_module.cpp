// A module with a resource table of its own (its "TEXT" 5 says which module it is), for the tests of
// reaching a module's resources through its handle.
