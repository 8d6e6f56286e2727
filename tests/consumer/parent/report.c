/* The parent's own library, named as the library's program's could be. */
int parent_report(void);
int parent_report(void) { return 0; }
